// Start-up: the show handler chooses the mode before the window is on the
// screen. Each test makes the application's main form, so each needs a
// process of its own: ctest runs every test in its own process. By hand, run
// one test at a time (the others skip):
//   build/tests/app/startup_tests --gtest_filter=StartUp.CommandLinePreviewThenEnd
// or all of them: ctest -R '^StartUp\.'
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>

#include "Controls.h"
#include "Descriptions.h"
#include "TempDir.h"
#include "Dialogs.h"
#include "MessageBoxWatcher.h"
#include "PreviewWatcher.h"
#include "Previews.h"
#include "QuickRpt.h"
#include "SysUtils.h"
#include "u_korvelanemain.h"

namespace {

class StartUp : public testing::Test {
protected:
    void SetUp() override
    {
        if (Application->MainForm())
            GTEST_SKIP() << "needs a process of its own";
        Application->CreateForm(Form2);
        TOpenDialog::SetExecuteHook([this](QFileDialog&) -> std::optional<QString> {
            ++dialogsShown;
            return std::nullopt;
        });
    }
    void TearDown() override { TOpenDialog::SetExecuteHook({}); }

    // Takes what is queued; true when a request to quit was among it.
    static bool QuitRequested()
    {
        QApplication::processEvents();
        return Application->Terminated();
    }

    TempDir dir;
    int dialogsShown = 0;
};

} // namespace

// Without a parameter, or with one that names no file, the window opens and waits.
TEST_F(StartUp, InteractiveWithoutAFile)
{
    MessageBoxWatcher boxes;
    SetCommandLine({"korvelane", dir.Path().string(), "more"});
    Application->ShowMainForm();
    EXPECT_TRUE(UseOpenDialog);
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(QuitRequested());
    EXPECT_TRUE(boxes.Seen().empty());
    Form2->Button1->click();
    EXPECT_EQ(dialogsShown, 1);
    EXPECT_EQ(KorvelaneExitStatus(), 0);
}

TEST_F(StartUp, InteractiveWithoutParameters)
{
    SetCommandLine({"korvelane"});
    UseOpenDialog = false;
    Application->ShowMainForm();
    EXPECT_TRUE(UseOpenDialog);
    EXPECT_FALSE(QuitRequested());
    // A first parameter that names no file sets the flag too.
    SetCommandLine({"korvelane", (dir.Path() / "missing.xml").string()});
    UseOpenDialog = false;
    TForm2 other;
    other.FormShow(&other);
    EXPECT_TRUE(UseOpenDialog);
    EXPECT_FALSE(QuitRequested());
}

// A description asking for a preview: the preview shows while the main window
// does not; closing it ends the program.
TEST_F(StartUp, CommandLinePreviewThenEnd)
{
    DescriptionDraft draft;
    draft.printerDest = "0";
    SetCommandLine({"korvelane", dir.Write("p.xml", draft.Xml()), "ignored"});
    PreviewWatcher previews;
    bool mainVisibleDuringPreview = true;
    previews.whileOpen = [&](TQRStandardPreview&) { mainVisibleDuringPreview = Form2->isVisible(); };
    Application->ShowMainForm();
    EXPECT_EQ(previews.Pages(), std::vector<int>{1});
    EXPECT_FALSE(mainVisibleDuringPreview);
    EXPECT_FALSE(UseOpenDialog);
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_TRUE(QuitRequested());
    EXPECT_EQ(KorvelaneExitStatus(), 0);
}

// A file name that is not UTF-8: the file that passed the existence test is
// the one loaded.
TEST_F(StartUp, CommandLineNameThatIsNotUtf8)
{
    DescriptionDraft draft;
    draft.printerDest = "0";
    draft.noOfLabels = "2";
    draft.labels = {{FieldDraft{}}, {FieldDraft{}}};
    SetCommandLine({"korvelane", dir.Write("K\xe4se.xml", draft.Xml())});
    MessageBoxWatcher boxes;
    PreviewWatcher previews;
    Application->ShowMainForm();
    EXPECT_TRUE(boxes.Seen().empty()) << boxes.Seen()[0].text.toStdString();
    EXPECT_EQ(previews.Pages(), std::vector<int>{2});
    EXPECT_FALSE(UseOpenDialog);
    EXPECT_TRUE(QuitRequested());
}

// A broken description: the message box comes before the window, which then
// stays open; "Get Print Info" tries the same file again without a dialog.
TEST_F(StartUp, CommandLineFailureKeepsTheWindowOpen)
{
    const std::string file = dir.Write("broken.xml", "<LabelDetail><NoOfLabels>x");
    SetCommandLine({"korvelane", file});
    MessageBoxWatcher boxes;
    bool mainVisibleDuringBox = true;
    boxes.whileOpen = [&](QMessageBox&) { mainVisibleDuringBox = Form2->isVisible(); };
    Application->ShowMainForm();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_FALSE(mainVisibleDuringBox);
    EXPECT_EQ(boxes.Seen()[0].title, QStringLiteral("startup_tests"));
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(UseOpenDialog);
    EXPECT_FALSE(QuitRequested());
    EXPECT_EQ(KorvelaneExitStatus(), 1);

    Form2->Button1->click();
    EXPECT_EQ(boxes.Seen().size(), 2u);
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_EQ(KorvelaneExitStatus(), 1);

    // Mended in place, the file now goes through, and the exit status follows the last run.
    DescriptionDraft draft;
    draft.printerDest = "0";
    dir.Write("broken.xml", draft.Xml());
    PreviewWatcher previews;
    Form2->Button1->click();
    EXPECT_EQ(previews.Pages(), std::vector<int>{1});
    EXPECT_EQ(KorvelaneExitStatus(), 0);
    EXPECT_FALSE(QuitRequested());
}

// Interactive mode ends with status 0 even after a failed run.
TEST_F(StartUp, InteractiveExitStatusIsZero)
{
    SetCommandLine({"korvelane"});
    Application->ShowMainForm();
    TOpenDialog::SetExecuteHook([&](QFileDialog&) -> std::optional<QString> {
        return QString::fromStdString((dir.Path() / "missing.xml").string());
    });
    MessageBoxWatcher boxes;
    Form2->Button1->click();
    EXPECT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(KorvelaneExitStatus(), 0);
}

// Started minimised: nothing runs until the window is first restored.
TEST_F(StartUp, MinimisedWaitsForRestore)
{
    SetCommandLine({"korvelane"});
    UseOpenDialog = false;
    Application->SetShowRequest(TShowRequest::Minimized);
    Application->ShowMainForm();
    EXPECT_FALSE(UseOpenDialog);
    EXPECT_TRUE(Form2->isMinimized());
    Form2->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(UseOpenDialog);
    Form2->setWindowState(Qt::WindowMinimized);
    UseOpenDialog = false;
    Form2->setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(UseOpenDialog) << "the show handler runs once";
}

// Started maximised: the show handler runs, then the window shows maximised.
TEST_F(StartUp, Maximised)
{
    SetCommandLine({"korvelane"});
    bool visibleInHandler = true;
    Form2->OnShow = [&](QObject* sender) {
        visibleInHandler = Form2->isVisible();
        Form2->FormShow(sender);
    };
    Application->SetShowRequest(TShowRequest::Maximized);
    Application->ShowMainForm();
    EXPECT_FALSE(visibleInHandler);
    EXPECT_TRUE(UseOpenDialog);
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_TRUE(Form2->isMaximized());
}

// Closing the main window while a preview is open ends the program, and the
// preview call returns.
TEST_F(StartUp, ClosingTheMainWindowEndsAnOpenPreview)
{
    SetCommandLine({"korvelane"});
    Application->ShowMainForm();
    bool closed = false;
    OnPreviewReady(
        [&](TQRStandardPreview*) {
            closed = true;
            Form2->BitBtn2->click();
        },
        false);
    Form2->Button2->click();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Application->Terminated());
}
