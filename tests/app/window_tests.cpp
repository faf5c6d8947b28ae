// The main window as the user sees it: layout, keyboard and the report area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "Controls.h"
#include "Descriptions.h"
#include "TempDir.h"
#include "Dialogs.h"
#include "PreviewWatcher.h"
#include "Restore.h"
#include "QtPrinters.h"
#include "QuickRpt.h"
#include "SysUtils.h"
#include "u_korvelanemain.h"

namespace {

// The application's main form, made once per process.
TForm2& MainWindow()
{
    if (!Form2)
        Application->CreateForm(Form2);
    return *Form2;
}

void ShowActive(QWidget& w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// Once a request to quit has been taken, no message loop runs again in this
// process; the tests that need one then want a process of their own.
#define SKIP_IF_TERMINATED()                                      \
    if (Application->Terminated())                                \
    GTEST_SKIP() << "the application has terminated in this process"

bool LoopEndsByQuitRequest(int timeoutMs = 2000)
{
    QEventLoop loop;
    bool timedOut = false;
    QTimer::singleShot(timeoutMs, &loop, [&] { timedOut = true; loop.quit(); });
    loop.exec();
    return !timedOut;
}

} // namespace

// Every control at its designed place and size, in pixels, within its parent.
TEST(MainWindow, Layout)
{
    TForm2& form = MainWindow();
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Form2"));
    EXPECT_EQ(form.size(), QSize(416, 505));

    const struct {
        QWidget* control;
        QWidget* parent;
        QRect geometry;
        const char* text;
    } controls[] = {
        {form.Button1, form.ClientArea(), {16, 6, 75, 25}, "Get Print Info"},
        {form.BitBtn1, form.ClientArea(), {24, 352, 75, 25}, "&Close"},
        {form.qrpLabel, form.ClientArea(), {14, 38, 378, 378}, nullptr},
        {form.Button2, form.ClientArea(), {16, 424, 75, 25}, "Preview"},
        {form.Button4, form.ClientArea(), {104, 424, 75, 25}, "Print"},
        {form.Panel1, &form, {0, 464, 416, 41}, nullptr},
        {form.BitBtn2, form.Panel1, {16, 8, 75, 25}, "&Close"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        EXPECT_EQ(c.control->parentWidget(), c.parent);
        EXPECT_EQ(c.control->geometry(), c.geometry);
        if (c.text) {
            EXPECT_EQ(static_cast<QPushButton*>(c.control)->text(), QString::fromUtf8(c.text));
        }
    }
    // The scrolling part starts at the client area's corner.
    EXPECT_EQ(form.ClientArea()->mapTo(&form, QPoint(0, 0)), QPoint(0, 0));

    EXPECT_EQ(form.Panel1->Color(), QColor(Qt::blue));
    EXPECT_EQ(form.BitBtn1->Kind(), TBitBtnKind::bkClose);
    EXPECT_EQ(form.BitBtn2->Kind(), TBitBtnKind::bkClose);
    EXPECT_EQ(form.qrpLabel->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(form.Panel1->focusPolicy(), Qt::NoFocus);
    for (QPushButton* b : form.findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
        EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
    }
    EXPECT_EQ(form.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(form.Button1->font().family(), QStringLiteral("MS Sans Serif"));

    const auto dialog = form.OpenDialog1->CreateDialog();
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("XML Files (*.xml)")});
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("xml"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
    EXPECT_TRUE(dialog->sidebarUrls().isEmpty());
}

// Focus starts on "Get Print Info"; Tab visits the covered Close button too.
TEST(MainWindow, TabOrder)
{
    TForm2 form;
    ShowActive(form);
    const std::vector<QWidget*> order{form.Button1, form.BitBtn1, form.Button2, form.Button4,
                                      form.BitBtn2, form.Button1};
    EXPECT_EQ(QApplication::focusWidget(), order[0]);
    for (size_t k = 1; k < order.size(); ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[k]) << "after " << k << " tabs";
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), form.BitBtn2);
}

// Escape does nothing: there is no cancel button.
TEST(MainWindow, EscapeDoesNothing)
{
    TForm2& form = MainWindow();
    ShowActive(form);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(&form, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(form.isVisible());
}

// The access key C of "&Close" closes the main window, which ends the program.
TEST(MainWindow, AccessKeyCloses)
{
    SKIP_IF_TERMINATED();
    TForm2& form = MainWindow();
    ShowActive(form);
    QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(LoopEndsByQuitRequest());
}

// The letter C alone does the same while a button has the focus.
TEST(MainWindow, AccessKeyWithoutAlt)
{
    SKIP_IF_TERMINATED();
    TForm2& form = MainWindow();
    ShowActive(form);
    QTest::keyClick(form.Button2, Qt::Key_C);
    EXPECT_TRUE(LoopEndsByQuitRequest());
}

// The covered Close button works when reached with the keyboard.
TEST(MainWindow, CoveredCloseButtonWorksFromKeyboard)
{
    SKIP_IF_TERMINATED();
    TForm2& form = MainWindow();
    ShowActive(form);
    form.BitBtn1->setFocus();
    QTest::keyClick(form.BitBtn1, Qt::Key_Space);
    EXPECT_TRUE(LoopEndsByQuitRequest());
}

// Resizing keeps the blue strip at full width on the bottom edge and leaves the rest in place.
TEST(MainWindow, ResizingKeepsTheStripAtTheBottom)
{
    TForm2 form;
    form.show();
    for (const QSize size : {QSize(640, 700), QSize(300, 520), QSize(416, 505)}) {
        form.resize(size);
        QApplication::processEvents();
        EXPECT_EQ(form.Panel1->geometry(), QRect(0, size.height() - 41, size.width(), 41));
        EXPECT_EQ(form.BitBtn2->geometry(), QRect(16, 8, 75, 25));
        EXPECT_EQ(form.Button1->geometry(), QRect(16, 6, 75, 25));
        EXPECT_EQ(form.Button4->geometry(), QRect(104, 424, 75, 25));
        EXPECT_EQ(form.qrpLabel->pos(), QPoint(14, 38));
    }
}

// A window too small for its controls shows scroll bars.
TEST(MainWindow, ScrollBarsWhenTooSmall)
{
    TForm2 form;
    form.show();
    QApplication::processEvents();
    EXPECT_FALSE(form.Scroller()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(form.Scroller()->horizontalScrollBar()->isVisible());
    form.resize(250, 300);
    QApplication::processEvents();
    EXPECT_TRUE(form.Scroller()->verticalScrollBar()->isVisible());
    EXPECT_TRUE(form.Scroller()->horizontalScrollBar()->isVisible());
}

// The report area is the 100 mm page at first and covers the first Close
// button; after a 50 mm label it is 189 pixels high and the button shows.
TEST(MainWindow, ReportAreaFollowsThePage)
{
    SKIP_IF_TERMINATED();
    TForm2 form;
    const Restore restoreForm2(Form2);
    Form2 = &form;
    form.show();
    QApplication::processEvents();
    const QPoint buttonCentre = form.BitBtn1->geometry().center();
    EXPECT_EQ(form.qrpLabel->size(), QSize(378, 378));
    QWidget* top = form.ClientArea()->childAt(buttonCentre);
    EXPECT_TRUE(top == form.qrpLabel || form.qrpLabel->isAncestorOf(top));

    TempDir dir;
    DescriptionDraft draft;
    draft.labelHeight = "50";
    draft.labelWidth = "80";
    SetCommandLine({"korvelane", dir.Write("a.xml", draft.Xml())});
    UseOpenDialog = false;
    PreviewWatcher previews;
    form.Button1Click(form.Button1);
    EXPECT_EQ(previews.Pages(), std::vector<int>{1});
    QApplication::processEvents();
    EXPECT_EQ(form.qrpLabel->geometry(), QRect(14, 38, 302, 189));
    EXPECT_EQ(form.ClientArea()->childAt(buttonCentre), form.BitBtn1);
}
