// "Print" and "Get Print Info" against the private CUPS scheduler.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "Controls.h"
#include "CupsTestSupport.h"
#include "Descriptions.h"
#include "TempDir.h"
#include "MessageBoxWatcher.h"
#include "PreviewWatcher.h"
#include "Previews.h"
#include "QRPreview.h"
#include "QuickRpt.h"
#include "SysUtils.h"
#include "u_korvelanemain.h"

namespace {

class Printing : public testing::Test {
protected:
    void SetUp() override
    {
        cups.Reset();
        cups.AddQueue("labels", {.makeDefault = true});
        saved_ = Form2;
        Form2 = &form;
        UseOpenDialog = false;
    }
    void TearDown() override { Form2 = saved_; }

    void RunOn(const DescriptionDraft& draft, const std::string& name)
    {
        SetCommandLine({"korvelane", dir.Write(name, draft.Xml())});
        form.Button1Click(form.Button1);
    }

    cupstest::Scheduler cups = cupstest::Scheduler::FromEnvironment();
    TForm2 form;
    TempDir dir;

private:
    TForm2* saved_ = nullptr;
};

DescriptionDraft Labels(int count, const char* text, const char* height, const char* width, const char* copies)
{
    DescriptionDraft draft;
    draft.noOfLabels = std::to_string(count);
    draft.labelHeight = height;
    draft.labelWidth = width;
    draft.noOfCopies = copies;
    draft.printerDest = "0";
    draft.labels.clear();
    for (int i = 0; i < count; ++i) {
        FieldDraft f;
        f.value = std::string(text) + " " + std::to_string(i);
        f.autoSize = "1";
        draft.labels.push_back({f});
    }
    return draft;
}

} // namespace

// Two runs add up: "Print" prints the labels of both, first run first, one per
// page, with the page size and copies of the second.
TEST_F(Printing, PrintButtonPrintsEverythingOnTheReport)
{
    PreviewWatcher previews;
    RunOn(Labels(1, "early", "30", "50", "2"), "a.xml");
    RunOn(Labels(2, "later", "40", "80", "3"), "b.xml");
    EXPECT_EQ(previews.Pages(), (std::vector<int>{1, 3}));
    EXPECT_TRUE(cups.Jobs().empty());

    form.Button4->click();
    const auto jobs = cups.WaitForJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].copies, 3);
    const std::string info = cupstest::Run({"pdfinfo", jobs[0].document.string()}).output;
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    // 80 x 40 mm in points, as pdfinfo rounds them.
    EXPECT_NE(info.find("227 x 113 pts"), std::string::npos) << info;
    const std::string text = cupstest::Run({"pdftotext", jobs[0].document.string(), "-"}).output;
    const auto first = text.find("early 0"), second = text.find("later 0"), third = text.find("later 1");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    ASSERT_NE(third, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
}

// PrinterDest not 0 prints at once, every value other than 0 alike.
TEST_F(Printing, NonZeroDestinationsPrint)
{
    for (const char* dest : {"1", "2", "-1"}) {
        DescriptionDraft draft = Labels(1, "x", "30", "50", "1");
        draft.printerDest = dest;
        RunOn(draft, std::string("d") + dest + ".xml");
    }
    EXPECT_EQ(cups.WaitForJobs(3).size(), 3u);
}

// Commands given at Print's message point after its last page are refused
// with a word; the job holds the report's own labels, and the report is left
// in millimetres for the next run.
TEST_F(Printing, CommandsWhilePrintingAreRefused)
{
    DescriptionDraft draft = Labels(2, "own", "30", "50", "1");
    draft.printerDest = "1";
    MessageBoxWatcher boxes;
    bool given = false;
    QTimer user;
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (given || !form.qrpLabel->Busy())
            return;
        given = true;
        form.Button1->click();
        form.Button4->click();
    });
    user.start();
    RunOn(draft, "own.xml");
    user.stop();

    EXPECT_TRUE(given);
    EXPECT_EQ(boxes.Seen().size(), 2u);
    EXPECT_EQ(form.qrpLabel->Bands().size(), 2u);
    EXPECT_DOUBLE_EQ(form.qrpLabel->Page().Length(), 30);
    const auto jobs = cups.WaitForJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    const std::string info = cupstest::Run({"pdfinfo", jobs[0].document.string()}).output;
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
}

// A failure of the preview window's "Print" goes to the application's
// exception handler: its full-stop rule, its caption, the error icon.
TEST_F(Printing, PreviewPrintFailureGoesToTheExceptionHandler)
{
    MessageBoxWatcher boxes;
    OnPreviewReady([&](TQRStandardPreview* preview) {
        form.qrpLabel->PrinterSettings().SetPrinterIndex(7);
        preview->Action(QStringLiteral("Print"))->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.Seen().empty(); }, 20000));
        preview->close();
    });
    RunOn(Labels(1, "x", "30", "50", "1"), "preview.xml");

    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, QStringLiteral("Printer index out of range."));
    EXPECT_EQ(boxes.Seen()[0].title, QStringLiteral("print_tests"));
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(cups.Jobs().empty());
}

// While a preview is open, "Get Print Info" still works: it runs inside the
// preview's message loop and adds its bands to the same report, so its print
// holds the labels of both runs; the open preview stays as it was.
TEST_F(Printing, GetPrintInfoDuringAnOpenPreview)
{
    DescriptionDraft later = Labels(2, "later", "40", "80", "1");
    later.printerDest = "1";
    const std::string laterFile = dir.Write("later.xml", later.Xml());
    size_t bandsWhileOpen = 0;
    bool previewStillOpen = false;
    bool mainWindowBlocked = true;
    // Acts as the user would, once the preview has all its pages.
    PreviewWatcher previews;
    previews.whileOpen = [&](TQRStandardPreview& preview) {
        if (previews.Seen() != 1)
            return;
        mainWindowBlocked = QApplication::activeModalWidget() != nullptr;
        SetCommandLine({"korvelane", laterFile});
        form.Button1->click();
        bandsWhileOpen = form.qrpLabel->Bands().size();
        previewStillOpen = preview.isVisible();
    };
    RunOn(Labels(1, "early", "30", "50", "1"), "early.xml");

    EXPECT_EQ(previews.Seen(), 1);
    EXPECT_EQ(bandsWhileOpen, 3u);
    EXPECT_TRUE(previewStillOpen);
    EXPECT_FALSE(mainWindowBlocked);
    const auto jobs = cups.WaitForJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    const std::string info = cupstest::Run({"pdfinfo", jobs[0].document.string()}).output;
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    EXPECT_NE(info.find("227 x 113 pts"), std::string::npos) << info;
    const std::string text = cupstest::Run({"pdftotext", jobs[0].document.string(), "-"}).output;
    const auto first = text.find("early 0"), last = text.find("later 1");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_LT(first, last);
}
