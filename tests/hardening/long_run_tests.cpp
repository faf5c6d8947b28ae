// Long runs: 200 rounds of "Get Print Info" and "Print" in one process, and
// 200 runs of the program in command-line mode, against the private
// scheduler. The report keeps every band by design and nothing else: no
// other growth of memory, no growth of open files, and every request makes
// exactly one job.
#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>

#include <gtest/gtest.h>

#include "Controls.h"
#include "CupsTestSupport.h"
#include "PreviewWatcher.h"
#include "QuickRpt.h"
#include "SysUtils.h"
#include "TempDir.h"
#include "u_korvelanemain.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

namespace {

constexpr int kRounds = 200;

std::string Description(int dest)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LabelDetail><NoOfLabels>1</NoOfLabels>"
                    "<NoOfCopies>1</NoOfCopies><PrinterIndex>-1</PrinterIndex><PrinterDest>"
                    + std::to_string(dest) + "</PrinterDest><LabelHeight>30</LabelHeight><LabelWidth>50</LabelWidth>"
                    "<PrintLabelInfo>";
    for (int f = 0; f < 3; ++f)
        x += "<LabelField><FieldValue>Käse " + std::to_string(f) + "</FieldValue><FieldLeft>8</FieldLeft><FieldTop>"
             + std::to_string(6 + 20 * f)
             + "</FieldTop><FieldFontSize>9</FieldFontSize><FieldFontStyle><bold>1</bold><italic>0</italic>"
               "<underline>0</underline></FieldFontStyle><FieldAutoSize>1</FieldAutoSize></LabelField>";
    return x + "</PrintLabelInfo></LabelDetail>\n";
}

int Threads()
{
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) (void)e, ++n;
    return n;
}

// Open files, not counting the wake-up eventfd that each thread's event
// dispatcher holds (Qt's pool threads come and go).
int OpenFiles()
{
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec).string() != "anon_inode:[eventfd]") ++n;
    }
    return n;
}

int EventFds()
{
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec).string() == "anon_inode:[eventfd]") ++n;
    }
    return n;
}

// After what the last round left to be deleted later (a closed preview
// window and its pages) is gone.
size_t HeapInUse()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// Job ids of all jobs that the backend stored.
std::set<int> Ids(const std::vector<cupstest::CapturedJob>& jobs)
{
    std::set<int> ids;
    for (const auto& j : jobs) ids.insert(j.id);
    return ids;
}

class LongRuns : public testing::Test {
protected:
    void SetUp() override
    {
        cups.Reset();
        cups.AddQueue("labels", {.makeDefault = true});
    }
    void TearDown() override
    {
        cups.Reset();
    }

    cupstest::Scheduler cups = cupstest::Scheduler::FromEnvironment();
    TempDir temp;
    const fs::path dir = temp.Path();
};

} // namespace

// "Get Print Info" (previewing) then "Print", 200 times in one process.
// Each round adds one band with three text labels; Print prints all bands.
TEST_F(LongRuns, InProcess)
{
    TForm2 form;
    TForm2* saved = Form2;
    Form2 = &form;
    UseOpenDialog = false;
    PreviewWatcher previews;
    const std::string file = (dir / "label.xml").string();
    std::ofstream(file) << Description(0);
    SetCommandLine({"korvelane", file});

    auto round = [&] {
        form.Button1->click();  // previews; the watcher closes the window
        form.Button4->click();  // prints every band so far
    };
    // Fonts, the scheduler's connection and Qt's caches settle in the first
    // rounds (some 40 rounds); measures start after them.
    constexpr int kWarmUp = 50;
    for (int i = 0; i < kWarmUp; ++i) round();
    cups.WaitForJobs(kWarmUp, 60s);
    const int files = OpenFiles();
    const int spareEventFds = EventFds() - Threads();
    const size_t heap = HeapInUse();
    for (int i = kWarmUp; i < kRounds; ++i) round();
    const int filesAfter = OpenFiles();
    const size_t heapAfter = HeapInUse();
    const auto jobs = cups.WaitForJobs(kRounds, 120s);
    Form2 = saved;

    EXPECT_EQ(previews.Seen(), kRounds);
    EXPECT_EQ(form.qrpLabel->Bands().size(), size_t(kRounds));
    EXPECT_EQ(filesAfter, files) << "open files";
    EXPECT_LE(EventFds() - Threads(), spareEventFds) << "eventfds beyond one per thread";
    // One job per Print, each run of the backend a job of its own.
    EXPECT_EQ(jobs.size(), size_t(kRounds));
    EXPECT_EQ(Ids(jobs).size(), size_t(kRounds));
    EXPECT_EQ(cups.BackendRuns().size(), size_t(kRounds));
    // The last Print printed every band, one page each.
    const auto info = cupstest::Run({"pdfinfo", cups.ReadJob(*Ids(jobs).rbegin()).document.string()});
    const auto at = info.output.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info.output;
    EXPECT_EQ(std::stoi(info.output.substr(at + 6)), kRounds);

    const double perRound = double(heapAfter > heap ? heapAfter - heap : 0) / (kRounds - kWarmUp);
    std::printf("heap in use: %zu -> %zu bytes, %.0f bytes per round; open files %d -> %d\n", heap, heapAfter,
                perRound, files, filesAfter);
    // A round keeps one band and three text labels, about 2.5 KB (measured);
    // a loaded description kept by mistake, or a preview's pages, is more.
    if (!kSanitized) {
        EXPECT_LT(perRound, 4096.0);
    }
}

// The program in command-line mode, 200 times: exit status 0, one job each,
// no temporary file left behind, and no run bigger than the first ones.
TEST_F(LongRuns, CommandLine)
{
    const std::string file = (dir / "label.xml").string();
    std::ofstream(file) << Description(1);
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    std::vector<std::string> env = cups.ClientEnvironment();
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("TMPDIR=" + tmp.string());
    const fs::path runtime = dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());

    std::vector<long> peakKb;
    for (int i = 0; i < kRounds; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
            ::execl(KORVELANE_EXE, "korvelane", file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
        ASSERT_TRUE(WIFEXITED(status)) << "run " << i;
        ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << i;
        peakKb.push_back(usage.ru_maxrss);
    }
    const auto jobs = cups.WaitForJobs(kRounds, 120s);
    EXPECT_EQ(jobs.size(), size_t(kRounds));
    EXPECT_EQ(Ids(jobs).size(), size_t(kRounds));
    EXPECT_EQ(cups.BackendRuns().size(), size_t(kRounds));
    std::string left;
    for (const auto& e : fs::directory_iterator(tmp)) left += e.path().filename().string() + " ";
    EXPECT_TRUE(left.empty()) << "temporary files left: " << left.substr(0, 300);

    long first = 0, last = 0;
    for (int i = 0; i < 10; ++i) first = std::max(first, peakKb[i]);
    for (int i = kRounds - 10; i < kRounds; ++i) last = std::max(last, peakKb[i]);
    std::printf("peak memory per run: first runs %ld KB, last runs %ld KB\n", first, last);
    EXPECT_LT(last, first + first / 10);
}

// One command-line run under valgrind's memcheck: no memory error, no block
// definitely lost, and the job printed.
TEST_F(LongRuns, CommandLineUnderValgrind)
{
    if (kSanitized) GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
    if (!fs::exists("/usr/bin/valgrind")) GTEST_SKIP() << "valgrind is not installed (Debian package valgrind)";
    const std::string file = (dir / "label.xml").string();
    std::ofstream(file) << Description(1);
    const fs::path runtime = dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::vector<std::string> env = cups.ClientEnvironment();
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    const auto run = cupstest::Run({"/usr/bin/valgrind", "--error-exitcode=99", "--leak-check=full",
                                    "--errors-for-leak-kinds=definite", "--show-leak-kinds=definite",
                                    "--num-callers=30", KORVELANE_EXE, file},
                                   env);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("ERROR SUMMARY: 0 errors"), std::string::npos) << run.output;
    EXPECT_EQ(cups.WaitForJobs(1, 60s).size(), 1u);
}
