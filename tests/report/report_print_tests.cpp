// Print and Preview against a real CUPS scheduler: what the printer is given.
#include <QApplication>
#include <QObject>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "CupsTestSupport.h"
#include "FailsWith.h"
#include "PdfProbe.h"
#include "QRPreview.h"
#include "QuickRpt.h"
#include "LabelReport.h"
#include "PaintPage.h"
#include "Previews.h"
#include "ReportTestSupport.h"

using cupstest::QueueOptions;
using cupstest::Scheduler;

namespace {

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override { cups.Reset(); }

    // Label k reads "label<k>" at (10, 20) pixels on a band of the label's height.
    void Labels(int count, int widthMm = 50, int heightMm = 30)
    {
        for (int i = 0; i < count; ++i)
            labels.AddLabel(QStringLiteral("label%1").arg(i + 1).toStdString(), widthMm, heightMm, 10, 20);
        labels.report.Page().SetLength(heightMm);
        labels.report.Page().SetWidth(widthMm);
    }

    PdfInfo Document(const cupstest::CapturedJob& job)
    {
        return ProbePdf(QString::fromStdString(job.document.string()));
    }

    bool NoJobs() const
    {
        return cups.Client({"lpstat", "-W", "all", "-o"}).output.empty() && cups.Jobs().empty();
    }

    Scheduler cups = Scheduler::FromEnvironment();
    LabelReport labels;
};

} // namespace

// Three labels and three copies: one job of three pages of the label's size,
// label k on page k at its position, three copies asked for once, no
// collation or sides, the empty report title as its name.
TEST_F(PrintTest, LabelsCopiesAndPageSize)
{
    cups.AddQueue("labels", {.makeDefault = true});
    Labels(3);
    TFontStyles bold;
    bold.Include(fsBold);
    labels.report.Bands()[1]->Labels()[0]->Font().SetStyle(bold);
    labels.report.PrinterSettings().SetCopies(3);
    labels.report.Print();

    const auto jobs = cups.WaitForJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    const auto& job = jobs[0];
    EXPECT_EQ(job.printer, "labels");
    EXPECT_EQ(job.copies, 3);
    EXPECT_EQ(job.options.at("media"), "Custom.50x30mm");
    EXPECT_FALSE(job.HasOption("collate")) << job.optionsText;
    EXPECT_FALSE(job.HasOption("sides")) << job.optionsText;
    EXPECT_EQ(job.title, "");

    const PdfInfo pdf = Document(job);
    ASSERT_EQ(pdf.pages, 3);
    for (const QSizeF& size : pdf.pageSizes) {
        EXPECT_NEAR(size.width(), MmToPt(50), 0.5);
        EXPECT_NEAR(size.height(), MmToPt(30), 0.5);
    }
    ASSERT_EQ(pdf.words.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(pdf.words[k].page, k + 1);
        EXPECT_EQ(pdf.words[k].text, QStringLiteral("label%1").arg(k + 1));
        EXPECT_NEAR(pdf.words[k].xMin, 7.5, 0.3);  // 10 pixels at 96 per inch
    }
    EXPECT_TRUE(pdf.fonts.join(' ').contains(QStringLiteral("Bold"))) << pdf.fonts.join(' ').toStdString();
    EXPECT_FALSE(labels.report.Busy());
    EXPECT_EQ(labels.report.Units(), TQRUnit::MM);
}

// The printer index chooses from the system's list in its order; -1 is the default.
TEST_F(PrintTest, PrinterChosenByIndex)
{
    cups.AddQueue("charlie");
    cups.AddQueue("alpha");
    cups.AddQueue("bravo", {.makeDefault = true});
    Labels(1);
    struct Case { int index; const char* printer; };
    for (const Case& c : {Case{0, "alpha"}, Case{2, "charlie"}, Case{-1, "bravo"}}) {
        cups.ClearCapturedJobs();
        labels.report.PrinterSettings().SetPrinterIndex(c.index);
        labels.report.Print();
        EXPECT_EQ(cups.WaitForJobs(1).at(0).printer, c.printer) << c.index;
    }
}

// An index outside the list stops the run before anything is printed; the report is idle again.
TEST_F(PrintTest, PrinterIndexOutOfRange)
{
    cups.AddQueue("one", {.makeDefault = true});
    cups.AddQueue("two");
    Labels(2);
    for (int index : {2, -2, 1000}) {
        labels.report.PrinterSettings().SetPrinterIndex(index);
        ExpectPrinterError([&] { labels.report.Print(); }, "Printer index out of range");
        EXPECT_FALSE(labels.report.Busy());
        EXPECT_EQ(labels.report.Units(), TQRUnit::MM);
    }
    EXPECT_TRUE(NoJobs());
    // The report still prints once the index is right.
    labels.report.PrinterSettings().SetPrinterIndex(1);
    labels.report.Print();
    EXPECT_EQ(cups.WaitForJobs(1).at(0).printer, "two");
}

// Printers but no default: Print and Preview fail before any run, whatever the index.
TEST_F(PrintTest, NoDefaultPrinter)
{
    cups.AddQueue("one", {.makeDefault = true});
    cups.AddQueue("two");
    cups.ClearDefault();
    Labels(1);
    for (int index : {-1, 0}) {
        labels.report.PrinterSettings().SetPrinterIndex(index);
        ExpectPrinterError([&] { labels.report.Print(); }, "There is no default printer currently selected");
        ExpectPrinterError([&] { labels.report.Preview(); }, "There is no default printer currently selected");
        EXPECT_EQ(OpenPreviews().size(), 0u);
    }
    EXPECT_TRUE(NoJobs());
}

// No printer at all: Print says so instead of returning as if it had printed.
TEST_F(PrintTest, NoPrinterInstalled)
{
    Labels(1);
    ExpectPrinterError([&] { labels.report.Print(); }, "No printer is installed");
    EXPECT_FALSE(labels.report.Busy());
}

// A queue that refuses jobs: CUPS's own message reaches the caller.
TEST_F(PrintTest, RejectingQueue)
{
    cups.AddQueue("closed", {.makeDefault = true, .rejecting = true});
    Labels(1);
    if (const auto e = FailureOf<EPrinter>([&] { labels.report.Print(); })) {
        EXPECT_NE(std::string(e->what()).find("not accepting jobs"), std::string::npos) << e->what();
    }
    EXPECT_FALSE(labels.report.Busy());
    EXPECT_EQ(labels.report.Units(), TQRUnit::MM);
    EXPECT_TRUE(NoJobs());
}

// Without bands Print starts no job at all.
TEST_F(PrintTest, NoBandsNoJob)
{
    cups.AddQueue("labels", {.makeDefault = true});
    labels.report.Print();
    EXPECT_TRUE(NoJobs());
}

// The media is the printer's own name for the size where it has one, else Custom.WxHmm.
TEST_F(PrintTest, MediaName)
{
    // media "" : the printer's own name, which its driver maps to its page size.
    struct Case { int width, height; bool ppd; const char* media; const char* pageSize; };
    const Case cases[] = {
        {50, 30, true, "", "50x30mm"},
        {62, 29, true, "", "62x29mm"},
        {80, 40, true, "Custom.80x40mm", nullptr},
        {50, 30, false, "Custom.50x30mm", nullptr},
    };
    for (const Case& c : cases) {
        cups.Reset();
        cups.AddQueue("labels", {.makeDefault = true, .ppd = c.ppd ? cupstest::LabelPrinterPpd() : ""});
        LabelReport report;
        report.AddLabel("x", c.width, c.height, 0, 0);
        report.report.Page().SetLength(c.height);
        report.report.Page().SetWidth(c.width);
        report.report.Print();
        const auto job = cups.WaitForJobs(1).at(0);
        if (*c.media) {
            EXPECT_EQ(job.options.at("media"), c.media) << job.optionsText;
        } else {
            EXPECT_NE(job.options.at("media").rfind("Custom.", 0), 0u) << job.optionsText;
        }
        if (c.pageSize) {
            EXPECT_EQ(job.options.at("PageSize"), c.pageSize) << job.optionsText;
        }
        const PdfInfo pdf = Document(job);
        ASSERT_EQ(pdf.pageSizes.size(), 1u);
        EXPECT_NEAR(pdf.pageSizes[0].width(), MmToPt(c.width), 0.5);
    }
}

// A size whose hundredths of a millimetre lie beyond int is no printer's own,
// even where they would wrap around to one (here to 50 x 30 mm).
TEST_F(PrintTest, MediaOfASizeBeyondAnyPrinter)
{
    cups.AddQueue("labels", {.makeDefault = true, .ppd = cupstest::LabelPrinterPpd()});
    const int width = 1073741874, height = 1073741854;
    labels.AddLabel("x", 50, 30, 0, 0);
    labels.report.Page().SetLength(height);
    labels.report.Page().SetWidth(width);
    labels.report.Print();
    const auto job = cups.WaitForJobs(1).at(0);
    EXPECT_EQ(job.options.at("media"), "Custom.1073741874x1073741854mm") << job.optionsText;
}

// Print while a preview is open prints every label and leaves the preview's pages alone;
// a page range chosen in the preview's printer setup then holds for Print.
TEST_F(PrintTest, PrintWhilePreviewIsOpen)
{
    cups.AddQueue("alpha");
    cups.AddQueue("bravo", {.makeDefault = true});
    Labels(3);
    bool checked = false;
    OnPreviewReady([&](TQRStandardPreview* preview) {
        EXPECT_EQ(preview->PageCount(), 3);
        EXPECT_NEAR(preview->Pages().paperWidth, 500, 0.01);  // the custom size, not A4
        labels.report.Print();
        EXPECT_EQ(cups.WaitForJobs(1).at(0).printer, "bravo");
        EXPECT_EQ(preview->PageCount(), 3);

        QPrinter printer;
        printer.setPrinterName(QStringLiteral("alpha"));
        printer.setCopyCount(2);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(2, 2);
        preview->ApplyPrinterSetup(printer);
        EXPECT_EQ(labels.report.PrinterSettings().PrinterIndex(), 0);
        EXPECT_EQ(labels.report.PrinterSettings().Copies(), 2);
        EXPECT_EQ(labels.report.PrinterSettings().FirstPage(), 2);
        EXPECT_EQ(labels.report.PrinterSettings().LastPage(), 2);

        // The preview's Print runs once the current message is done.
        cups.ClearCapturedJobs();
        preview->Action(QStringLiteral("Print"))->trigger();
        std::function<void()> check = [&, preview] {
            if (labels.report.Busy()) {
                QTimer::singleShot(10, preview, check);
                return;
            }
            const auto job = cups.WaitForJobs(1).at(0);
            EXPECT_EQ(job.printer, "alpha");
            EXPECT_EQ(job.copies, 2);
            const PdfInfo pdf = Document(job);
            ASSERT_EQ(pdf.words.size(), 1u);
            EXPECT_EQ(pdf.words[0].text, QStringLiteral("label2"));
            checked = true;
            preview->close();
        };
        QTimer::singleShot(0, preview, check);
    });
    labels.report.Preview();
    EXPECT_TRUE(checked);
}

// Printer setup opens Qt's print dialog on the report's printer and copies;
// OK writes the printer index, copies and page range back.
TEST_F(PrintTest, PrinterSetupDialogRoundTrip)
{
    cups.AddQueue("alpha");
    cups.AddQueue("bravo", {.makeDefault = true});
    Labels(3);
    labels.report.PrinterSettings().SetPrinterIndex(0);
    labels.report.PrinterSettings().SetCopies(2);
    labels.report.PrinterSettings().SetFirstPage(2);
    labels.report.PrinterSettings().SetLastPage(3);
    OnPreviewReady([&](TQRStandardPreview* preview) {
        QTimer::singleShot(0, preview, [] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->printer()->printerName(), QStringLiteral("alpha"));
            EXPECT_EQ(dialog->printRange(), QAbstractPrintDialog::PageRange);
            EXPECT_EQ(dialog->fromPage(), 2);
            EXPECT_EQ(dialog->toPage(), 3);
            dialog->accept();
        });
        preview->Action(QStringLiteral("Printer setup"))->trigger();
        const TQuickRepPrinterSettings& s = labels.report.PrinterSettings();
        EXPECT_EQ(s.PrinterIndex(), 0);
        EXPECT_EQ(s.Copies(), 2);
        EXPECT_EQ(s.FirstPage(), 2);
        EXPECT_EQ(s.LastPage(), 3);
        preview->close();
    });
    labels.report.Preview();
}

// A number of copies that CUPS refuses gives CUPS's message, not a silent success.
TEST_F(PrintTest, CopiesRefusedByCups)
{
    cups.AddQueue("labels", {.makeDefault = true});
    Labels(1);
    labels.report.PrinterSettings().SetCopies(0);
    if (const auto e = FailureOf<EPrinter>([&] { labels.report.Print(); })) {
        EXPECT_NE(std::string(e->what()).find("copies"), std::string::npos) << e->what();
    }
    EXPECT_TRUE(NoJobs());
}

// Messages pass while the target is prepared: for Print before the report is
// busy, for Preview (besides at its start) before its window opens.
TEST_F(PrintTest, MessagesPassWhileTheTargetIsPrepared)
{
    cups.AddQueue("labels", {.makeDefault = true});
    Labels(1);
    std::vector<bool> busy;
    QTimer::singleShot(0, [&] { busy.push_back(labels.report.Busy()); });
    labels.report.Print();
    EXPECT_EQ(busy, std::vector<bool>{false});
    EXPECT_EQ(cups.WaitForJobs(1).size(), 1u);

    std::vector<size_t> windows;
    QTimer::singleShot(0, [&] {
        windows.push_back(OpenPreviews().size());
        QTimer::singleShot(0, [&] { windows.push_back(OpenPreviews().size()); });
    });
    OnPreviewReady([](TQRStandardPreview* p) { p->close(); });
    labels.report.Preview();
    EXPECT_EQ(windows, (std::vector<size_t>{0, 0}));
}
