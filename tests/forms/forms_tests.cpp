#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "Controls.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "Forms.h"
#include "MessageBoxWatcher.h"
#include "QtPrinters.h"
#include "SysUtils.h"
#include "TempDir.h"

namespace {

// The one main form of the test run, made on first use.
TForm* MainTestForm()
{
    static TForm* form = nullptr;
    if (!form) {
        Application->CreateForm(form);
        form->resize(300, 200);
    }
    return form;
}

// Runs a message loop until the application's request to quit ends it, or
// the time runs out; true when the request ended it.
bool LoopEndsByQuitRequest(int timeoutMs = 2000)
{
    QEventLoop loop;
    bool timedOut = false;
    QTimer::singleShot(timeoutMs, &loop, [&] { timedOut = true; loop.quit(); });
    loop.exec();
    return !timedOut;
}

} // namespace

// A full stop is added only when the last character sorts after it.
TEST(ExceptionBox, FullStopRule)
{
    const struct { const char16_t* message; const char16_t* shown; } cases[] = {
        {u"File not found", u"File not found."},
        {u"Done.", u"Done."},
        {u"Stop!", u"Stop!"},
        {u"List index out of bounds (3)", u"List index out of bounds (3)"},
        {u"ends in a digit 7", u"ends in a digit 7."},
        {u"slash/", u"slash/."},
        {u"dash-", u"dash-"},
        {u"Größe ü", u"Größe ü."},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExceptionBoxText(c.message), c.shown) << WideToAnsi(c.message);
}

// The title is the file name up to its first full stop, the rest of it lower case.
TEST(ExceptionBox, TitleFromProgramFile)
{
    const struct { const char* path; const char16_t* title; } cases[] = {
        {"/usr/local/bin/korvelane", u"korvelane"},
        {"C/KORVELANE.EXE", u"Korvelane"},
        {"korvelane.tar.gz", u"korvelane"},
        {"/opt/ÄBC", u"Äbc"},
        {"/opt/.hidden", u""},
        {"x", u"x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TitleFromFileName(c.path), c.title) << c.path;
}

// The handler shows the message in a box with the title, one OK button and the error icon.
TEST(ExceptionBox, ShowsMessageBox)
{
    MessageBoxWatcher watcher;
    try {
        throw Exception(WideString(u"Printer index out of range"));
    } catch (...) {
        Application->HandleException();
    }
    ASSERT_EQ(watcher.Seen().size(), 1u);
    const auto& box = watcher.Seen()[0];
    EXPECT_EQ(box.text, QStringLiteral("Printer index out of range."));
    EXPECT_EQ(box.title.toStdU16String(), Application->Title());
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});

    // A name whose bytes are not UTF-8 shows them readably.
    try {
        throw Exception(std::string("The file \"K\xe4se.xml\" was not found"));
    } catch (...) {
        Application->HandleException();
    }
    ASSERT_EQ(watcher.Seen().size(), 2u);
    EXPECT_EQ(watcher.Seen()[1].text, QStringLiteral("The file \"K\\xe4se.xml\" was not found."));
}

// The title of the test program itself follows the rule too.
TEST(ExceptionBox, ApplicationTitleIsTheProgramName)
{
    EXPECT_EQ(Application->Title(), u"forms_tests");
}

// The silent abort shows nothing; other exceptions show their text.
TEST(ExceptionBox, AbortIsSilentOthersShow)
{
    MessageBoxWatcher watcher;
    try { Abort(); } catch (...) { Application->HandleException(); }
    EXPECT_TRUE(watcher.Seen().empty());
    try { throw std::runtime_error("plain failure"); } catch (...) { Application->HandleException(); }
    ASSERT_EQ(watcher.Seen().size(), 1u);
    EXPECT_EQ(watcher.Seen()[0].text, QStringLiteral("plain failure."));
}

// An exception from an event handler reaches the exception handler, not the caller.
TEST(ExceptionBox, HandlerExceptionGoesToTheHandler)
{
    MessageBoxWatcher watcher;
    TButton button(nullptr);
    button.OnClick = [](QObject*) { throw Exception("Broken"); };
    EXPECT_NO_THROW(button.click());
    ASSERT_EQ(watcher.Seen().size(), 1u);
    EXPECT_EQ(watcher.Seen()[0].text, QStringLiteral("Broken."));
}

TEST(CommandLine, ParametersByPosition)
{
    SetCommandLine({"/bin/korvelane", "first file.xml", "second"});
    EXPECT_EQ(ParamCount(), 2);
    EXPECT_EQ(ParamStr(0), "/bin/korvelane");
    EXPECT_EQ(ParamStr(1), "first file.xml");
    EXPECT_EQ(ParamStr(2), "second");
    EXPECT_EQ(ParamStr(3), "");
    EXPECT_EQ(ParamStr(-1), "");
    SetCommandLine({"/bin/korvelane"});
    EXPECT_EQ(ParamCount(), 0);
    SetCommandLine({});
    EXPECT_EQ(ParamCount(), 0);
}

// Files exist; folders, missing names and an empty name do not.
TEST(CommandLine, FileExists)
{
    TempDir dir;
    const std::string file = dir.Write("a.xml", "x");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(dir.Path().string()));
    EXPECT_FALSE(FileExists((dir.Path() / "missing.xml").string()));
    EXPECT_FALSE(FileExists(""));
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    EXPECT_TRUE(FileExists("a.xml"));
    EXPECT_FALSE(FileExists("."));
    std::filesystem::current_path(cwd);
}

// Terminate only posts the request; a running loop, nested ones too, ends when it takes it.
TEST(ApplicationObject, TerminateIsAPostedRequest)
{
    Application->Terminate();
    EXPECT_FALSE(Application->Terminated());
    QEventLoop outer;
    bool innerEnded = false;
    QTimer::singleShot(0, [&] {
        QEventLoop inner;
        QTimer::singleShot(2000, &inner, &QEventLoop::quit);
        inner.exec();
        innerEnded = Application->Terminated();
    });
    QTimer::singleShot(3000, &outer, &QEventLoop::quit);
    outer.exec();
    EXPECT_TRUE(innerEnded);
    EXPECT_TRUE(Application->Terminated());
}

// Close on kind bkClose: "&Close" with a glyph, closing the main form asks to terminate.
TEST(Controls, CloseButtonClosesTheMainForm)
{
    TForm* form = MainTestForm();
    TBitBtn button(form->ClientArea());
    button.SetKind(TBitBtnKind::bkClose);
    EXPECT_EQ(button.text(), QStringLiteral("&Close"));
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_FALSE(button.isDefault());
    EXPECT_FALSE(button.autoDefault());
    bool clicked = false;
    button.OnClick = [&](QObject*) { clicked = true; };
    button.click();
    EXPECT_FALSE(clicked);
    EXPECT_TRUE(LoopEndsByQuitRequest());
}

// Enter and Space press a focused button; Escape does not.
TEST(Controls, KeysThatPressAButton)
{
    TForm form;
    TButton button(form.ClientArea());
    int clicks = 0;
    button.OnClick = [&](QObject* sender) { EXPECT_EQ(sender, &button); ++clicks; };
    form.show();
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(&button, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks, 2);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 3);
    QTest::keyClick(&button, Qt::Key_Escape);
    EXPECT_EQ(clicks, 3);
}

// A letter no control takes presses the button of that access key; others do nothing.
TEST(Controls, AccessKeyLetterWithoutAlt)
{
    TForm form;
    TButton first(form.ClientArea());
    first.setText(QStringLiteral("&Get"));
    TButton second(form.ClientArea());
    second.setText(QStringLiteral("Pre&view"));
    int firstClicks = 0, secondClicks = 0;
    first.OnClick = [&](QObject*) { ++firstClicks; };
    second.OnClick = [&](QObject*) { ++secondClicks; };
    form.show();
    first.setFocus();
    QTest::keyClick(&first, Qt::Key_X);
    QTest::keyClick(&first, Qt::Key_G, Qt::ControlModifier);
    QTest::keyClick(&first, Qt::Key_V);
    // A press shows for a moment before it clicks; the earlier keys would have clicked by then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return secondClicks == 1; }, 2000));
    EXPECT_EQ(firstClicks, 0);
}

TEST(Controls, PanelColourAndFocus)
{
    TPanel panel(nullptr);
    panel.SetColor(Qt::blue);
    EXPECT_EQ(panel.Color(), QColor(Qt::blue));
    EXPECT_EQ(panel.focusPolicy(), Qt::NoFocus);
}

// A bottom-aligned control spans the width on the bottom edge at any size.
TEST(Form, BottomAlignedControlFollowsResizing)
{
    TForm form;
    TPanel panel(&form);
    panel.resize(10, 41);
    form.AlignBottom(&panel);
    form.show();
    for (const QSize size : {QSize(416, 505), QSize(600, 300), QSize(200, 700)}) {
        form.resize(size);
        QApplication::processEvents();
        EXPECT_EQ(panel.geometry(), QRect(0, size.height() - 41, size.width(), 41));
        EXPECT_EQ(form.Scroller()->geometry(), QRect(0, 0, size.width(), size.height() - 41));
    }
}

// The client area scrolls once a control reaches past it.
TEST(Form, ScrollsWhenAControlReachesPast)
{
    TForm form;
    form.resize(300, 300);
    QWidget child(form.ClientArea());
    child.setGeometry(10, 10, 100, 100);
    form.show();
    QApplication::processEvents();
    EXPECT_FALSE(form.Scroller()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(form.Scroller()->horizontalScrollBar()->isVisible());
    child.resize(100, 500);
    QApplication::processEvents();
    EXPECT_TRUE(form.Scroller()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(form.Scroller()->horizontalScrollBar()->isVisible());
    EXPECT_EQ(form.ClientArea()->height(), 510);
    child.resize(100, 100);
    QApplication::processEvents();
    EXPECT_FALSE(form.Scroller()->verticalScrollBar()->isVisible());
}

// Open dialog: one filter, the default suffix, no side bar, any name, modal.
TEST(OpenDialog, Settings)
{
    TOpenDialog dialog(nullptr);
    dialog.Filter = QStringLiteral("XML Files|*.xml");
    dialog.DefaultExt = QStringLiteral("xml");
    dialog.NoPlacesBar = true;
    const auto qt = dialog.CreateDialog();
    EXPECT_EQ(qt->nameFilters(), QStringList{QStringLiteral("XML Files (*.xml)")});
    EXPECT_EQ(qt->defaultSuffix(), QStringLiteral("xml"));
    EXPECT_TRUE(qt->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(qt->fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(qt->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(qt->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(qt->sidebarUrls().isEmpty());
    auto* sidebar = qt->findChild<QWidget*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_TRUE(sidebar->isHidden());
}

// A typed name of a missing file comes back as chosen, with the default
// suffix; the next opening starts with that path.
TEST(OpenDialog, TypedMissingNameIsChosenAndKept)
{
    TempDir dir;
    dir.Write("present.xml", "x");
    TOpenDialog dialog(nullptr);
    dialog.Filter = QStringLiteral("XML Files|*.xml");
    dialog.DefaultExt = QStringLiteral("xml");
    dialog.FileName = (dir.Path() / "present.xml").string();

    QString startName;
    QTimer typist;
    typist.setInterval(5);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd)
            return;
        typist.stop();
        auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        startName = fd->directory().absolutePath() + u'/' + edit->text();
        QApplication::setActiveWindow(fd);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("missing"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    typist.start();
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(startName.toStdString(), std::filesystem::canonical(dir.Path() / "present.xml").string());
    EXPECT_EQ(std::filesystem::path(dialog.FileName).filename(), "missing.xml");
    EXPECT_EQ(std::filesystem::canonical(std::filesystem::path(dialog.FileName).parent_path()),
              std::filesystem::canonical(dir.Path()));

    const auto again = dialog.CreateDialog();
    EXPECT_EQ(again->selectedFiles().value(0).toStdString(), dialog.FileName);
}

// The dialog keeps nothing between runs: it neither starts in a folder that
// the toolkit's settings file remembers nor writes that file.
TEST(OpenDialog, KeepsNoSettings)
{
    const std::filesystem::path config = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
    ASSERT_FALSE(config.empty());
    std::filesystem::create_directories(config);
    TempDir dir;
    const auto folder = dir.Path() / "remembered";
    std::filesystem::create_directories(folder);
    const std::string remembered = "[FileDialog]\nlastVisited=file://" + folder.string() + "\n";
    const auto file = config / "QtProject.conf";
    std::ofstream(file) << remembered;
    {
        TOpenDialog dialog(nullptr);
        const auto qt = dialog.CreateDialog();
        EXPECT_NE(qt->directory().absolutePath().toStdString(), folder.string());
        qt->setDirectory(QString::fromStdString(config.string()));
    }
    std::ifstream in(file);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, remembered);
    std::filesystem::remove(file);
}

// A cancelled dialog returns false and keeps the last path.
TEST(OpenDialog, CancelKeepsFileName)
{
    TOpenDialog dialog(nullptr);
    dialog.FileName = "/tmp/kept.xml";
    TOpenDialog::SetExecuteHook([](QFileDialog&) { return std::optional<QString>(); });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "/tmp/kept.xml");
    TOpenDialog::SetExecuteHook([](QFileDialog&) { return std::optional<QString>(QStringLiteral("/tmp/b.xml")); });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "/tmp/b.xml");
    TOpenDialog::SetExecuteHook({});
}
