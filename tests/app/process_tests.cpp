// korvelane as its own process, against the private CUPS scheduler; the
// window tests run on a private X server.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "CupsTestSupport.h"
#include "Descriptions.h"
#include "TempDir.h"
#include "ProcessSupport.h"

using namespace std::chrono_literals;

namespace {

class Korvelane : public testing::Test {
protected:
    void SetUp() override
    {
        cups.Reset();
        cups.AddQueue("labels", {.makeDefault = true});
    }

    // Starts the program on the description with the given extra environment.
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args, std::vector<std::string> env)
    {
        std::vector<std::string> argv{KORVELANE_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        for (const auto& e : cups.ClientEnvironment())
            env.push_back(e);
        return std::make_unique<ChildProcess>(argv, env);
    }

    static DescriptionDraft TwoLabels(const char* printerDest)
    {
        DescriptionDraft draft;
        draft.noOfLabels = "2";
        draft.noOfCopies = "2";
        draft.printerDest = printerDest;
        draft.labelHeight = "30";
        draft.labelWidth = "50";
        FieldDraft name;
        name.value = "Grüße aus Köln";
        name.autoSize = "1";
        FieldDraft price;
        price.value = "€ 4,99";
        price.top = "40";
        draft.labels = {{name, price}, {price}};
        return draft;
    }

    cupstest::Scheduler cups = cupstest::Scheduler::FromEnvironment();
    TempDir dir;
};

// First window id in xdotool's output.
std::string FirstWindow(const std::string& output)
{
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            return line;
    }
    return {};
}

class KorvelaneOnDisplay : public Korvelane {
protected:
    void SetUp() override
    {
        if (auto missing = PrivateDisplay::Available())
            GTEST_SKIP() << *missing;
        Korvelane::SetUp();
        display = std::make_unique<PrivateDisplay>();
        ASSERT_TRUE(display->Up()) << "Xvfb did not start";
    }

    std::unique_ptr<ChildProcess> StartOnDisplay(const std::vector<std::string>& args)
    {
        return Start(args, {"DISPLAY=" + display->Name(), "QT_QPA_PLATFORM=xcb"});
    }
    // Waits for a visible window of that exact name; its id.
    std::string WaitForWindow(const std::string& name)
    {
        auto out = XdoTool(display->Name(), {"search", "--sync", "--onlyvisible", "--name", "^" + name + "$"});
        return out ? FirstWindow(*out) : std::string();
    }
    bool WindowShows(const std::string& name)
    {
        auto out = XdoTool(display->Name(), {"search", "--onlyvisible", "--name", "^" + name + "$"});
        return out && !FirstWindow(*out).empty();
    }
    // Gives the window the keyboard focus and types the keys into it.
    void Keys(const std::string& window, const std::string& keys)
    {
        ASSERT_TRUE(XdoTool(display->Name(), {"windowfocus", "--sync", window}));
        ASSERT_TRUE(XdoTool(display->Name(), {"key", keys}));
    }

    std::unique_ptr<PrivateDisplay> display;
};

} // namespace

// Command-line mode prints every label and ends with 0; later parameters
// change nothing, and the captions keep every character under the C locale.
TEST_F(Korvelane, PrintsAndEnds)
{
    const std::string file = dir.Write("print.xml", TwoLabels("1").Xml());
    auto korvelane = Start({file, "ignored", "/nonexistent"}, {"QT_QPA_PLATFORM=offscreen", "LC_ALL=C", "LANG=C"});
    EXPECT_EQ(korvelane->WaitFor(60s), std::optional<int>(0));
    const auto jobs = cups.WaitForJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].copies, 2);
    const auto info = cupstest::Run({"pdfinfo", jobs[0].document.string()});
    EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
    const auto text = cupstest::Run({"pdftotext", jobs[0].document.string(), "-"});
    EXPECT_NE(text.output.find("Grüße aus Köln"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("€ 4,99"), std::string::npos) << text.output;
}

// The first parameter is taken as given, also where it looks like one of the
// toolkit's own options: a description named "-reverse" prints.
TEST_F(Korvelane, ParametersAsGiven)
{
    dir.Write("-reverse", TwoLabels("1").Xml());
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    auto korvelane = Start({"-reverse"}, {"QT_QPA_PLATFORM=offscreen"});
    std::filesystem::current_path(here);
    EXPECT_EQ(korvelane->WaitFor(30s), std::optional<int>(0));
    EXPECT_EQ(cups.WaitForJobs(1).size(), 1u);
}

// SIGTERM, SIGINT or SIGHUP while the pages go to the scheduler: the job is
// cancelled, no file of the run remains, and the program ends by the signal.
TEST_F(Korvelane, EndSignalDuringPrintLeavesNothing)
{
    DescriptionDraft draft;
    draft.printerDest = "1";
    draft.labelHeight = "30";
    draft.labelWidth = "50";
    constexpr int kLabels = 10000;
    draft.noOfLabels = std::to_string(kLabels);
    draft.labels.assign(kLabels, {FieldDraft{}});
    const std::string file = dir.Write("many.xml", draft.Xml());
    const std::filesystem::path temp = dir.Path() / "temp";
    const std::filesystem::path runtime = dir.Path() / "runtime";
    std::filesystem::create_directories(temp);
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);

    auto listed = [&] { return cups.Client({"lpstat", "-o"}).output; };
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        auto korvelane = Start({file}, {"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + temp.string(),
                                        "XDG_RUNTIME_DIR=" + runtime.string()});
        // The job is listed from its first page on, while the rest is painted.
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (korvelane->Running() && listed().empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(korvelane->Running()) << signal << ": the run ended before its job was listed";
        ASSERT_FALSE(listed().empty()) << signal;
        korvelane->Signal(signal);
        EXPECT_EQ(korvelane->WaitFor(60s), std::optional<int>(-signal));
        EXPECT_EQ(listed(), "") << signal;
        EXPECT_TRUE(std::filesystem::is_empty(temp)) << signal;
        EXPECT_TRUE(cups.Jobs().empty()) << signal;
    }
}

// A printer index out of range: the message box, nothing printed, and once
// the window is closed the command-line run ends with 1.
TEST_F(KorvelaneOnDisplay, FailedPrintEndsWithOne)
{
    DescriptionDraft draft = TwoLabels("1");
    draft.printerIndex = "5";
    auto korvelane = StartOnDisplay({dir.Write("bad-index.xml", draft.Xml())});
    const std::string box = WaitForWindow("korvelane");
    ASSERT_FALSE(box.empty());
    Keys(box, "Return");
    const std::string form = WaitForWindow("Form2");
    ASSERT_FALSE(form.empty());
    Keys(form, "alt+c");
    EXPECT_EQ(korvelane->WaitFor(30s), std::optional<int>(1));
    EXPECT_TRUE(cups.Jobs().empty());
}

// PrinterDest 0: the preview shows while the main window does not; closing
// the preview ends the program with 0, and nothing is printed.
TEST_F(KorvelaneOnDisplay, PreviewThenEnd)
{
    auto korvelane = StartOnDisplay({dir.Write("preview.xml", TwoLabels("0").Xml())});
    const std::string preview = WaitForWindow("Print Preview");
    ASSERT_FALSE(preview.empty());
    EXPECT_FALSE(WindowShows("Form2"));
    EXPECT_TRUE(korvelane->Running());
    Keys(preview, "Escape");
    EXPECT_EQ(korvelane->WaitFor(30s), std::optional<int>(0));
    EXPECT_TRUE(cups.Jobs().empty());
}

// A broken description: the message box first, then the main window, which
// stays open; closing it ends the program, with 1 since the run failed.
TEST_F(KorvelaneOnDisplay, BrokenDescriptionKeepsTheWindowOpen)
{
    auto korvelane = StartOnDisplay({dir.Write("broken.xml", "<LabelDetail><NoOfLabels>1</NoOfLabels>")});
    const std::string box = WaitForWindow("korvelane");
    ASSERT_FALSE(box.empty());
    EXPECT_FALSE(WindowShows("Form2"));
    Keys(box, "Return");
    const std::string form = WaitForWindow("Form2");
    ASSERT_FALSE(form.empty());
    EXPECT_EQ(korvelane->WaitFor(500ms), std::nullopt) << "the window stays open";
    Keys(form, "alt+c");
    EXPECT_EQ(korvelane->WaitFor(30s), std::optional<int>(1));
}

// Interactive mode: the window waits, and closing it ends with 0.
TEST_F(KorvelaneOnDisplay, InteractiveClosesWithZero)
{
    auto korvelane = StartOnDisplay({(dir.Path() / "missing.xml").string()});
    const std::string form = WaitForWindow("Form2");
    ASSERT_FALSE(form.empty());
    EXPECT_FALSE(WindowShows("korvelane"));
    Keys(form, "alt+c");
    EXPECT_EQ(korvelane->WaitFor(30s), std::optional<int>(0));
}
