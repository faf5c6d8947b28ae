// The preview window and Preview's own event loop, with no printer installed
// (the preview then shows A4 pages), and the preview's file format.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "PreviewFile.h"
#include "QRPreview.h"
#include "QuickRpt.h"
#include "LabelReport.h"
#include "PaintPage.h"
#include "Previews.h"
#include "ReportTestSupport.h"

namespace {

void AddLabels(LabelReport& labels, int count)
{
    for (int i = 0; i < count; ++i)
        labels.AddLabel("label" + std::to_string(i + 1), 50, 30, 10, 20);
    labels.report.Page().SetLength(30);
    labels.report.Page().SetWidth(50);
}

bool Alive(const TQRStandardPreview* window)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w == window)
            return true;
    return false;
}

// True when the window's page area shows a white sheet anywhere.
bool ShowsASheet(TQRStandardPreview& window)
{
    const QImage image = window.centralWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(255, 255, 255))
                return true;
    return false;
}

// Which of the buttons that act on pages are enabled.
std::vector<bool> PageButtons(TQRStandardPreview& window)
{
    std::vector<bool> enabled;
    for (const char* text : {"Printer setup", "Print", "Save Report", "Load Report"})
        enabled.push_back(window.Action(QString::fromLatin1(text))->isEnabled());
    return enabled;
}

} // namespace

// The window: caption, maximized, not modal, A4 pages without a printer,
// the tool buttons, page moves by button and key, and Esc ends Preview.
TEST(PreviewWindow, WindowNavigationAndClose)
{
    LabelReport labels;
    AddLabels(labels, 5);
    TQRStandardPreview* seen = nullptr;
    OnPreviewReady([&](TQRStandardPreview* p) {
        seen = p;
        EXPECT_EQ(p->windowTitle(), QStringLiteral("Print Preview"));
        EXPECT_TRUE(p->windowState() & Qt::WindowMaximized);
        EXPECT_EQ(p->frameGeometry(), p->screen()->availableGeometry());
        // Activation comes from the window system, after the window shows.
        EXPECT_TRUE(QTest::qWaitForWindowActive(p, 5000));
        EXPECT_FALSE(p->isModal());
        EXPECT_EQ(p->PageCount(), 5);
        EXPECT_TRUE(ShowsASheet(*p));
        EXPECT_DOUBLE_EQ(p->Pages().paperWidth, 2100);
        EXPECT_DOUBLE_EQ(p->Pages().paperLength, 2970);
        EXPECT_EQ(p->StatusText(), QStringLiteral("Page 1 of 5"));
        for (const char* text : {"Zoom to fit", "100%", "Zoom to width", "First page", "Previous page",
                                 "Next page", "Last page", "Printer setup", "Print", "Save Report",
                                 "Load Report", "&Close"}) {
            ASSERT_NE(p->Action(QString::fromLatin1(text)), nullptr) << text;
            EXPECT_TRUE(p->Action(QString::fromLatin1(text))->isEnabled()) << text;
        }
        struct Step { const char* action; Qt::Key key; int page; };
        const Step steps[] = {
            {"Next page", Qt::Key_unknown, 2}, {"Last page", Qt::Key_unknown, 5}, {"Next page", Qt::Key_unknown, 5},
            {"Previous page", Qt::Key_unknown, 4}, {"First page", Qt::Key_unknown, 1},
            {"Previous page", Qt::Key_unknown, 1}, {nullptr, Qt::Key_End, 5}, {nullptr, Qt::Key_PageUp, 4},
            {nullptr, Qt::Key_Home, 1}, {nullptr, Qt::Key_PageDown, 2},
        };
        for (const Step& s : steps) {
            if (s.action)
                p->Action(QString::fromLatin1(s.action))->trigger();
            else
                QTest::keyClick(p, s.key);
            EXPECT_EQ(p->CurrentPage(), s.page) << (s.action ? s.action : "key");
            EXPECT_EQ(p->StatusText(), QStringLiteral("Page %1 of 5").arg(s.page));
        }
        QTest::keyClick(p, Qt::Key_Escape);
        if (!p->Closed()) {
            ADD_FAILURE() << "Esc left the window open";
            p->close();
        }
    });
    labels.report.Preview();
    EXPECT_NE(seen, nullptr);
    EXPECT_FALSE(Alive(seen));
    EXPECT_FALSE(labels.report.Busy());
}

// A report title replaces the caption; a report without bands previews no page.
TEST(PreviewWindow, TitleAndEmptyReport)
{
    LabelReport labels;
    labels.report.SetReportTitle(QStringLiteral("Shelf labels"));
    OnPreviewReady([&](TQRStandardPreview* p) {
        EXPECT_EQ(p->windowTitle(), QStringLiteral("Shelf labels"));
        EXPECT_EQ(p->PageCount(), 0);
        EXPECT_EQ(p->StatusText(), QStringLiteral("Page 0 of 0"));
        EXPECT_FALSE(ShowsASheet(*p));
        EXPECT_EQ(PageButtons(*p), (std::vector<bool>{false, false, false, true}));
        p->Action(QStringLiteral("Next page"))->trigger();
        EXPECT_EQ(p->CurrentPage(), 0);
        p->Action(QStringLiteral("&Close"))->trigger();
    });
    labels.report.Preview();
    EXPECT_TRUE(OpenPreviews().empty());
}

// The window opens zoomed to its width; fit shows the whole page; 100% is the screen's scale.
TEST(PreviewWindow, Zoom)
{
    LabelReport labels;
    AddLabels(labels, 1);
    OnPreviewReady([&](TQRStandardPreview* p) {
        const double width = p->ZoomFactor();
        p->Action(QStringLiteral("Zoom to fit"))->trigger();
        const double fit = p->ZoomFactor();
        p->Action(QStringLiteral("100%"))->trigger();
        EXPECT_DOUBLE_EQ(p->ZoomFactor(), 1);
        p->Action(QStringLiteral("Zoom to width"))->trigger();
        EXPECT_DOUBLE_EQ(p->ZoomFactor(), width);
        // An A4 page in a landscape window is fitted by its height.
        EXPECT_LT(fit, width);
        p->close();
    });
    labels.report.Preview();
}

// While pages are made the report is busy in native units and ignores
// further requests; closing the window then cancels the run.
TEST(PreviewWindow, CloseWhileMakingPagesCancels)
{
    LabelReport labels;
    AddLabels(labels, 20000);
    int pagesAtClose = -1;
    OnPreviewReady(
        [&](TQRStandardPreview* p) {
            EXPECT_FALSE(p->Finished());
            EXPECT_TRUE(labels.report.Busy());
            EXPECT_EQ(labels.report.Units(), TQRUnit::Native);
            EXPECT_FALSE(p->Action(QStringLiteral("Print"))->isEnabled());
            labels.report.Preview();  // busy: returns at once
            labels.report.Print();
            EXPECT_EQ(OpenPreviews().size(), 1u);
            pagesAtClose = p->PageCount();
            p->close();
        },
        false);
    labels.report.Preview();
    EXPECT_GE(pagesAtClose, 0);
    EXPECT_LT(pagesAtClose, 20000);
    EXPECT_TRUE(OpenPreviews().empty());
    EXPECT_FALSE(labels.report.Busy());
    EXPECT_EQ(labels.report.Units(), TQRUnit::MM);
}

// Two previews each keep their own pages; closing the second leaves the first working.
TEST(PreviewWindow, TwoPreviewsKeepTheirPages)
{
    LabelReport labels;
    AddLabels(labels, 2);
    bool secondSeen = false;
    OnPreviewReady([&](TQRStandardPreview* first) {
        // Bands added now belong to later output, not to this window.
        AddLabels(labels, 3);
        EXPECT_EQ(first->PageCount(), 2);
        OnPreviewReady([&, first](TQRStandardPreview* second) {
            secondSeen = true;
            EXPECT_EQ(second->PageCount(), 5);
            EXPECT_EQ(first->PageCount(), 2);
            second->close();
        });
        labels.report.Preview();
        EXPECT_TRUE(secondSeen);
        EXPECT_EQ(OpenPreviews(), std::vector<TQRStandardPreview*>{first});
        EXPECT_EQ(first->PageCount(), 2);
        first->LastPage();
        EXPECT_EQ(first->StatusText(), QStringLiteral("Page 2 of 2"));
        first->close();
    });
    labels.report.Preview();
    EXPECT_TRUE(secondSeen);
}

// Preview also returns when the application is terminating.
TEST(PreviewWindow, ReturnsWhenApplicationTerminates)
{
    LabelReport labels;
    AddLabels(labels, 2);
    bool returned = false;
    OnPreviewReady([&](TQRStandardPreview*) { QCoreApplication::exit(0); });
    QTimer::singleShot(0, [&] {
        labels.report.Preview();
        returned = true;
    });
    QCoreApplication::exec();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(OpenPreviews().empty());
}

// Without a printer neither the custom size nor the orientation applies: A4 portrait.
TEST(PreviewWindow, NoPrinterPreviewsA4Portrait)
{
    LabelReport labels;
    AddLabels(labels, 1);
    labels.report.Page().SetOrientation(poLandscape);
    OnPreviewReady([&](TQRStandardPreview* p) {
        EXPECT_DOUBLE_EQ(p->Pages().paperWidth, 2100);
        EXPECT_DOUBLE_EQ(p->Pages().paperLength, 2970);
        EXPECT_EQ(p->PageCount(), 1);
        p->close();
    });
    labels.report.Preview();
}

// An index out of range stops the run: the window stays open without a page
// and without the buttons that need one; the report is idle.
TEST(PreviewWindow, PrinterIndexOutOfRange)
{
    LabelReport labels;
    AddLabels(labels, 2);
    labels.report.PrinterSettings().SetPrinterIndex(0);  // no printer is installed
    ExpectPrinterError([&] { labels.report.Preview(); }, "Printer index out of range");
    EXPECT_FALSE(labels.report.Busy());
    EXPECT_EQ(labels.report.Units(), TQRUnit::MM);
    const auto open = OpenPreviews();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->PageCount(), 0);
    EXPECT_FALSE(ShowsASheet(*open[0]));
    EXPECT_EQ(PageButtons(*open[0]), (std::vector<bool>(4, false)));
    QPointer<TQRStandardPreview> window = open[0];
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

// "Save Report" and "Load Report" offer the files of the preview's own format, *.kvr.
TEST(PreviewFile, DialogsOfferKvrFiles)
{
    LabelReport labels;
    AddLabels(labels, 1);
    std::vector<QStringList> filters;
    OnPreviewReady([&](TQRStandardPreview* p) {
        for (const char* action : {"Save Report", "Load Report"}) {
            QTimer::singleShot(0, p, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                filters.push_back(dialog->nameFilters());
                dialog->reject();
            });
            p->Action(QString::fromLatin1(action))->trigger();
        }
        p->close();
    });
    labels.report.Preview();
    const QStringList expected{QStringLiteral("Saved reports (*.kvr)"), QStringLiteral("All files (*)")};
    EXPECT_EQ(filters, (std::vector<QStringList>{expected, expected}));
}

// Printer setup writes copies, orientation and page range back; Cancel changes nothing.
TEST(PreviewWindow, PrinterSetup)
{
    LabelReport labels;
    AddLabels(labels, 3);
    OnPreviewReady([&](TQRStandardPreview* p) {
        QTimer::singleShot(0, p, [] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->minPage(), 1);
            EXPECT_EQ(dialog->maxPage(), 3);
            dialog->reject();
        });
        p->Action(QStringLiteral("Printer setup"))->trigger();
        EXPECT_EQ(labels.report.PrinterSettings().Copies(), 1);

        QPrinter printer;
        printer.setCopyCount(4);
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(2, 3);
        p->ApplyPrinterSetup(printer);
        const TQuickRepPrinterSettings& s = labels.report.PrinterSettings();
        EXPECT_EQ(s.PrinterIndex(), -1);  // no printer of that name in the list
        EXPECT_EQ(s.Copies(), 4);
        EXPECT_EQ(s.FirstPage(), 2);
        EXPECT_EQ(s.LastPage(), 3);
        EXPECT_EQ(labels.report.Page().Orientation(), poLandscape);

        printer.setPrintRange(QPrinter::AllPages);
        p->ApplyPrinterSetup(printer);
        EXPECT_EQ(s.FirstPage(), 0);
        EXPECT_EQ(s.LastPage(), 0);
        p->close();
    });
    labels.report.Preview();
}

// Saved pages load back the same; a damaged file leaves the window's pages as they were.
TEST(PreviewWindow, SaveAndLoadReport)
{
    QTemporaryDir dir;
    const QString saved = dir.filePath("labels.qrp");
    const QString damaged = dir.filePath("damaged.qrp");
    LabelReport labels;
    AddLabels(labels, 3);
    OnPreviewReady([&](TQRStandardPreview* p) {
        QString error;
        ASSERT_TRUE(p->SaveReport(saved, &error)) << error.toStdString();
        QFile in(saved);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        QFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(bytes.size() - 3));
        out.close();
        p->close();
    });
    labels.report.Preview();

    LabelReport other;
    AddLabels(other, 1);
    OnPreviewReady([&](TQRStandardPreview* p) {
        const PageItems before = p->Pages().Page(0);
        QString error;
        EXPECT_FALSE(p->LoadReport(damaged, &error));
        EXPECT_EQ(error, QStringLiteral("The saved report is damaged."));
        EXPECT_EQ(p->PageCount(), 1);
        EXPECT_EQ(p->Pages().Page(0), before);
        ASSERT_TRUE(p->LoadReport(saved, &error)) << error.toStdString();
        EXPECT_EQ(p->PageCount(), 3);
        EXPECT_EQ(p->StatusText(), QStringLiteral("Page 1 of 3"));
        EXPECT_EQ(p->Pages().Page(2)[1].text, QStringLiteral("label3"));
        p->close();
    });
    other.report.Preview();
}

namespace {

PageSet SamplePages()
{
    PageSet pages;
    pages.paperWidth = 500;
    pages.paperLength = 300;
    TFont font;
    TFontStyles style;
    style.Include(fsItalic);
    font.SetStyle(style);
    const uint16_t index = pages.FontIndex(font);
    PageItem fill;
    fill.width = 500;
    fill.height = 300;
    PageItem text{26.5, 52.9, 0, 0, QStringLiteral("Käse €"), index, PageItem::Text, PageItem::AutoSize};
    pages.AddPage({fill, text});
    pages.AddPage({});
    return pages;
}

QByteArray Bytes(const PageSet& pages, const QString& file)
{
    EXPECT_TRUE(WritePreviewFile(file, pages, nullptr));
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void Write(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

} // namespace

// The file format keeps pages, paper and fonts exactly.
TEST(PreviewFile, RoundTrip)
{
    QTemporaryDir dir;
    const PageSet pages = SamplePages();
    ASSERT_TRUE(WritePreviewFile(dir.filePath("a"), pages, nullptr));
    PageSet loaded;
    QString error;
    ASSERT_TRUE(ReadPreviewFile(dir.filePath("a"), loaded, &error)) << error.toStdString();
    EXPECT_EQ(loaded.paperWidth, 500);
    EXPECT_EQ(loaded.paperLength, 300);
    ASSERT_EQ(loaded.PageCount(), 2);
    EXPECT_EQ(loaded.Page(0), pages.Page(0));
    EXPECT_TRUE(loaded.Page(1).empty());
    EXPECT_EQ(loaded.Fonts(), pages.Fonts());
}

// Foreign, missing, truncated and corrupted files fail with a message or load
// as a sound page set; none crashes or leaves the pages half replaced.
TEST(PreviewFile, DamagedAndForeignFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("f");
    const QByteArray good = Bytes(SamplePages(), file);

    struct Case { QByteArray bytes; const char* message; };
    QByteArray hugeCount = good;
    // Magic, version, paper, font count, the one font: then the page count.
    const int pageCountAt = 8 + 4 + 16 + 4 + (4 + 2 * int(QStringLiteral("MS Sans Serif").size()) + 12);
    hugeCount.replace(pageCountAt, 4, QByteArray("\xff\xff\xff\x7f", 4));
    QByteArray badVersion = good;
    badVersion[8] = 2;
    const Case cases[] = {
        {QByteArray(), "The file is not a saved report."},
        {QByteArray("%PDF-1.4\n%%EOF\n"), "The file is not a saved report."},
        {good.left(10), "The saved report is damaged."},
        {good + QByteArray("x"), "The saved report is damaged."},
        {hugeCount, "The saved report is damaged."},
        {badVersion, "The saved report has a format this program does not know."},
    };
    for (const Case& c : cases) {
        Write(file, c.bytes);
        PageSet pages = SamplePages();
        QString error;
        EXPECT_FALSE(ReadPreviewFile(file, pages, &error)) << c.message;
        EXPECT_EQ(error, QString::fromLatin1(c.message));
        EXPECT_EQ(pages.PageCount(), 2);
    }
    QString error;
    PageSet pages;
    EXPECT_FALSE(ReadPreviewFile(dir.filePath("missing"), pages, &error));
    EXPECT_FALSE(error.isEmpty());
    // A device that never ends is no saved report either.
    EXPECT_FALSE(ReadPreviewFile(QStringLiteral("/dev/zero"), pages, &error));
    EXPECT_EQ(error, QStringLiteral("The file is not a saved report."));

    // Every truncation and every byte inverted in turn.
    for (int n = 0; n < good.size(); ++n) {
        Write(file, good.left(n));
        PageSet p;
        EXPECT_FALSE(ReadPreviewFile(file, p, &error)) << n;
    }
    for (int i = 0; i < good.size(); ++i) {
        QByteArray bytes = good;
        bytes[i] = static_cast<char>(~bytes[i]);
        Write(file, bytes);
        PageSet p;
        if (ReadPreviewFile(file, p, &error)) {
            for (int k = 0; k < p.PageCount(); ++k)
                for (const PageItem& item : p.Page(k))
                    EXPECT_TRUE(item.kind == PageItem::Fill || item.font < p.Fonts().size()) << i;
        }
    }
}

// With no scheduler to reach, Print fails and says so instead of returning as if it had printed.
TEST(NoPrinter, PrintFails)
{
    LabelReport labels;
    AddLabels(labels, 1);
    if (const auto e = FailureOf<EPrinter>([&] { labels.report.Print(); })) {
        EXPECT_EQ(std::string(e->what()).rfind("The printing system is not running or cannot be reached (", 0), 0u)
            << e->what();
    }
    EXPECT_FALSE(labels.report.Busy());
}
