// Faults of the printing system, met by TQuickRep::Print against the private
// scheduler: each ends in a clear EPrinter, or in one job that the printing
// system accepted and whose fate is then the system's job status. Never a
// hang, never two jobs for one request.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QTimer>

#include <cups/cups.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CupsTestSupport.h"
#include "LabelReport.h"
#include "PdfProbe.h"
#include "CupsPrinting.h"
#include "QuickRpt.h"

using namespace std::chrono_literals;
using cupstest::QueueOptions;
using cupstest::Scheduler;

namespace {

// Two labels as the front end builds them: forced pages of 50 x 30 mm.
struct TwoLabels : LabelReport {
    TwoLabels()
    {
        for (int i = 0; i < 2; ++i)
            AddLabel("label " + std::to_string(i), 50, 30, 10, 10);
        report.Page().SetLength(30);
        report.Page().SetWidth(50);
    }
};

struct Outcome {
    bool threw = false;
    std::string message;
    std::chrono::milliseconds took{};
};

Outcome PrintOnce(TQuickRep& report)
{
    Outcome o;
    const auto start = std::chrono::steady_clock::now();
    try {
        report.Print();
    } catch (const EPrinter& e) {
        o.threw = true;
        o.message = e.what();
    }
    o.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return o;
}

class PrintFaults : public ::testing::Test {
protected:
    void SetUp() override { cups.Reset(); }
    void TearDown() override { cups.Reset(); }

    // Job ids the scheduler knows, finished or not.
    std::set<int> JobIds() const
    {
        std::set<int> ids;
        std::istringstream lines(cups.Client({"lpstat", "-W", "all", "-o"}).output);
        for (std::string line; std::getline(lines, line);) {
            const auto word = line.substr(0, line.find(' '));
            const auto dash = word.rfind('-');
            if (dash != std::string::npos) ids.insert(std::stoi(word.substr(dash + 1)));
        }
        for (const auto& job : cups.Jobs()) ids.insert(job.id);
        return ids;
    }

    Scheduler cups = Scheduler::FromEnvironment();
    TwoLabels labels;
};

// Checks the condition until it holds, for at most 20 seconds; true when it did.
bool Eventually(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The backend's runs once the queue has taken the outcome of the first job:
// its capture is done and the queue is printing nothing, so no job of the
// queue is in the backend's hands any more.
std::vector<int> SettledRuns(const Scheduler& cups, const std::string& queue)
{
    cups.WaitForJobs(1);
    EXPECT_TRUE(Eventually([&] {
        return cups.Client({"lpstat", "-p", queue}).output.find("now printing") == std::string::npos;
    })) << cups.Client({"lpstat", "-p", queue}).output;
    return cups.BackendRuns();
}

// True while the scheduler holds a job of the queue that has not finished.
bool HoldsUnfinishedJob(const Scheduler& cups, const std::string& queue)
{
    return cups.Client({"lpstat", "-W", "not-completed", "-o", queue}).output.find(queue + "-") != std::string::npos;
}

} // namespace

// The scheduler is not there: no socket at all, or a socket that nobody
// listens on (left by a scheduler that died), or it goes away during the
// run. Print says that it cannot be reached.
TEST_F(PrintFaults, SchedulerNotRunning)
{
    cups.AddQueue("labels", {.makeDefault = true});
    const std::string missing = cups.Dir().string() + "/no-such.sock";
    const std::string dead = cups.Dir().string() + "/dead.sock";
    ::unlink(dead.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", dead.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);  // the file stays, with no listener

    for (const std::string& server : {missing, dead}) {
        cupsSetServer(server.c_str());
        const Outcome o = PrintOnce(labels.report);
        cupsSetServer(cups.Socket().c_str());
        EXPECT_TRUE(o.threw) << server;
        EXPECT_NE(o.message.find("printing system"), std::string::npos) << server << ": " << o.message;
        EXPECT_LT(o.took, 10s) << server;
        EXPECT_FALSE(labels.report.Busy());
        EXPECT_EQ(labels.report.Units(), TQRUnit::MM);
    }
    // The scheduler goes away after the printer was chosen, while the pages
    // are being made.
    QTimer::singleShot(0, [&] { cupsSetServer(missing.c_str()); });
    const Outcome late = PrintOnce(labels.report);
    EXPECT_TRUE(late.threw);
    EXPECT_NE(late.message.find("printing system"), std::string::npos) << late.message;
    EXPECT_FALSE(labels.report.Busy());

    ::unlink(dead.c_str());
    cupsSetServer(cups.Socket().c_str());
    EXPECT_TRUE(JobIds().empty());
    // With the scheduler back, the same report prints, once.
    EXPECT_FALSE(PrintOnce(labels.report).threw);
    EXPECT_EQ(cups.WaitForJobs(1).size(), 1u);
}

// A stopped queue takes the job and holds it: Print returns, the job waits
// in the system's queue and prints once when the queue starts again.
TEST_F(PrintFaults, StoppedQueueHoldsTheJob)
{
    cups.AddQueue("paused", {.makeDefault = true, .stopped = true});
    const Outcome o = PrintOnce(labels.report);
    EXPECT_FALSE(o.threw) << o.message;
    EXPECT_LT(o.took, 10s);
    EXPECT_TRUE(HoldsUnfinishedJob(cups, "paused"));
    EXPECT_TRUE(cups.BackendRuns().empty());
    EXPECT_EQ(JobIds().size(), 1u);

    cups.Enable("paused", true);
    EXPECT_EQ(cups.WaitForJobs(1).size(), 1u);
    EXPECT_EQ(SettledRuns(cups, "paused").size(), 1u);
    EXPECT_EQ(JobIds().size(), 1u);
}

// The queue chosen by index goes away before Print: the index no longer
// names a printer.
TEST_F(PrintFaults, QueueRemovedBeforePrint)
{
    cups.AddQueue("first", {.makeDefault = true});
    cups.AddQueue("second");
    labels.report.PrinterSettings().SetPrinterIndex(1);
    cups.RemoveQueue("second");
    const Outcome o = PrintOnce(labels.report);
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.message, "Printer index out of range");
    EXPECT_TRUE(JobIds().empty());

    // The default goes away: the other queue does not stand in for it.
    labels.report.PrinterSettings().SetPrinterIndex(-1);
    cups.AddQueue("second");
    cups.RemoveQueue("first");
    const Outcome d = PrintOnce(labels.report);
    EXPECT_TRUE(d.threw);
    EXPECT_EQ(d.message, "There is no default printer currently selected");
    EXPECT_TRUE(JobIds().empty());
}

// The queue goes away while the pages are being made, after the printer was
// chosen from the list: CUPS's message, no job, on the other queue neither.
TEST_F(PrintFaults, QueueRemovedDuringTheRun)
{
    for (int index : {-1, 1}) {
        cups.Reset();
        cups.AddQueue("stays");
        cups.AddQueue("goes", {.makeDefault = true});
        ASSERT_EQ(cups.Queues().at(0), "goes");
        labels.report.PrinterSettings().SetPrinterIndex(index == 1 ? 0 : -1);
        // Print lets pending messages through before it hands the job over.
        QTimer::singleShot(0, [&] { cups.RemoveQueue("goes"); });
        const Outcome o = PrintOnce(labels.report);
        EXPECT_TRUE(o.threw) << index;
        EXPECT_FALSE(o.message.empty());
        EXPECT_LT(o.took, 10s);
        EXPECT_FALSE(labels.report.Busy());
        EXPECT_TRUE(JobIds().empty()) << index;
        EXPECT_TRUE(cups.BackendRuns().empty());
    }
}

// A backend that fails after CUPS took the job: Print has handed the job
// over and returns; what happens next is the system's job status. The
// backend ran once for the one job.
TEST_F(PrintFaults, FailingBackend)
{
    for (const char* fail : {"1", "stop", "cancel", "hold"}) {
        cups.Reset();
        cups.AddQueue("broken", {.makeDefault = true, .fail = fail});
        const Outcome o = PrintOnce(labels.report);
        EXPECT_FALSE(o.threw) << fail << ": " << o.message;
        EXPECT_LT(o.took, 10s);
        const auto runs = SettledRuns(cups, "broken");
        EXPECT_EQ(runs.size(), 1u) << fail;
        EXPECT_EQ(JobIds().size(), 1u) << fail;
    }
}

namespace {

// Stands between the program and the scheduler on a socket of its own and
// passes everything through, until the program begins to send a PDF: then it
// drops both ends of that connection, as a scheduler that goes away would.
class CuttingProxy {
public:
    CuttingProxy(std::string scheduler, std::string path) : scheduler_(std::move(scheduler)), path_(std::move(path))
    {
        ::unlink(path_.c_str());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un addr = Address(path_);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0)
            throw std::runtime_error("proxy socket");
        acceptor_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(listener_, nullptr, nullptr);
                if (client < 0)
                    return;
                relays_.emplace_back([this, client] { Relay(client); });
            }
        });
    }
    ~CuttingProxy()
    {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (auto& relay : relays_)
            relay.join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    bool Cut() const { return cut_; }

private:
    static sockaddr_un Address(const std::string& path)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        return addr;
    }

    void Relay(int client)
    {
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un addr = Address(scheduler_);
        if (::connect(server, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            std::string sent;  // what the program sent, to find the PDF in it
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[65536];
            while (::poll(fds, 2, 20000) > 0) {
                const bool fromClient = fds[0].revents != 0;
                const int from = fromClient ? client : server, to = fromClient ? server : client;
                const ssize_t n = ::read(from, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                if (fromClient) {
                    sent.append(buffer, static_cast<size_t>(n));
                    if (sent.find("%PDF") != std::string::npos) {
                        cut_ = true;
                        break;
                    }
                }
                if (::write(to, buffer, static_cast<size_t>(n)) != n)
                    break;
            }
        }
        ::close(server);
        ::close(client);
    }

    std::string scheduler_, path_;
    int listener_ = -1;
    std::thread acceptor_;
    std::vector<std::thread> relays_;
    std::atomic<bool> cut_{false};
};

} // namespace

// The scheduler drops the connection while the document is on its way, after
// the last byte was written (a small document) or before (a large one): Print
// fails and says that the printing system cannot be reached, as when it is
// not there.
TEST_F(PrintFaults, SchedulerGoesAwayDuringTheTransfer)
{
    cups.AddQueue("labels", {.makeDefault = true});
    LabelReport large;
    for (int i = 0; i < 1500; ++i)
        large.AddLabel("label " + std::to_string(i) + std::string(60, 'x'), 50, 30, 10, 10);
    large.report.Page().SetLength(30);
    large.report.Page().SetWidth(50);
    for (TQuickRep* report : {&labels.report, &large.report}) {
        SCOPED_TRACE(report->Bands().size());
        Outcome o;
        {
            CuttingProxy proxy(cups.Socket().string(), (cups.Dir() / "cutting.sock").string());
            cupsSetServer(proxy.Path().c_str());
            o = PrintOnce(*report);
            cupsSetServer(cups.Socket().c_str());
            EXPECT_TRUE(proxy.Cut());
        }
        EXPECT_TRUE(o.threw);
        EXPECT_NE(o.message.find("The printing system is not running or cannot be reached"), std::string::npos)
            << o.message;
        EXPECT_FALSE(report->Busy());
    }
}

namespace {

// Stops the scheduler's process (as a hung scheduler would be) and lets it
// go on when the test is done with it.
class FrozenScheduler {
public:
    explicit FrozenScheduler(const Scheduler& cups)
    {
        std::ifstream(cups.Dir() / "run" / "cupsd.pid") >> pid_;
        if (pid_ <= 0) throw std::runtime_error("no scheduler pid");
    }
    ~FrozenScheduler() { Thaw(); }
    void Freeze() { ::kill(pid_, SIGSTOP); }
    void Thaw() { ::kill(pid_, SIGCONT); }

private:
    pid_t pid_ = 0;
};

} // namespace

// A scheduler that takes the connection but never answers: Print gives up
// after a bounded silence, before the list or while handing the job over,
// and the report prints again once the scheduler answers.
TEST_F(PrintFaults, SchedulerThatDoesNotAnswer)
{
    cups.AddQueue("labels", {.makeDefault = true});
    FrozenScheduler frozen(cups);
    frozen.Freeze();
    const Outcome before = PrintOnce(labels.report);
    frozen.Thaw();
    EXPECT_TRUE(before.threw);
    EXPECT_NE(before.message.find("does not answer"), std::string::npos) << before.message;
    EXPECT_LT(before.took, 3 * std::chrono::seconds(kSilenceSeconds)) << before.took.count() << " ms";
    EXPECT_FALSE(labels.report.Busy());

    QTimer::singleShot(0, [&] { frozen.Freeze(); });
    const Outcome during = PrintOnce(labels.report);
    frozen.Thaw();
    EXPECT_TRUE(during.threw);
    EXPECT_NE(during.message.find("does not answer"), std::string::npos) << during.message;
    EXPECT_LT(during.took, 4 * std::chrono::seconds(kSilenceSeconds)) << during.took.count() << " ms";

    // The scheduler answers again; a job it was given meanwhile has no
    // document and never prints: the next job is the only one that does.
    const std::set<int> abandoned = JobIds();
    EXPECT_LE(abandoned.size(), 1u);
    EXPECT_FALSE(PrintOnce(labels.report).threw);
    const auto jobs = cups.WaitForJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(SettledRuns(cups, "labels"), std::vector<int>{jobs[0].id}) << "an abandoned job printed";
}

namespace {

namespace fs = std::filesystem;

// Sets TMPDIR for the scope, and gives the old value back.
class TempFolderSetting {
public:
    explicit TempFolderSetting(const fs::path& folder)
    {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempFolderSetting()
    {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> old_;
};

std::set<std::string> Entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// A 64 KB tmpfs, filled up; none when mounting is not allowed here.
class FullTmpfs {
public:
    explicit FullTmpfs(const fs::path& folder) : folder_(folder)
    {
        fs::create_directories(folder_);
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (mounted_) {
            std::ofstream fill(folder_ / "fill", std::ios::binary);
            const std::string block(4096, 'x');
            while (fill.write(block.data(), block.size()))
                ;
        }
    }
    ~FullTmpfs()
    {
        if (mounted_)
            ::umount(folder_.c_str());
    }
    bool Mounted() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

} // namespace

// The PDF goes to the scheduler as it is painted, so a temporary folder that
// is a file, is missing or is full changes nothing: one job holding the
// whole document, and no file left anywhere.
TEST_F(PrintFaults, NoPrintFile)
{
    cups.AddQueue("labels", {.makeDefault = true});
    const fs::path dir = cups.Dir() / "temp-folders";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "a-file") << "not a folder";
    FullTmpfs full(dir / "full");
    std::vector<fs::path> folders{dir / "a-file", dir / "missing"};
    if (full.Mounted())
        folders.push_back(dir / "full");
    else
        std::printf("no tmpfs can be mounted here; the full folder is left out\n");
    const std::set<std::string> before = Entries(dir);
    const std::set<std::string> fullBefore = full.Mounted() ? Entries(dir / "full") : std::set<std::string>{};
    const std::set<std::string> rootBefore = Entries("/");

    for (const fs::path& folder : folders) {
        cups.ClearCapturedJobs();
        {
            TempFolderSetting setting(folder);
            const Outcome o = PrintOnce(labels.report);
            EXPECT_FALSE(o.threw) << folder << ": " << o.message;
        }
        const auto jobs = cups.WaitForJobs(1);
        ASSERT_EQ(jobs.size(), 1u) << folder;
        const std::string pdf = jobs[0].ReadDocument();
        EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u) << folder;
        EXPECT_NE(pdf.find("%%EOF", pdf.size() - 16), std::string::npos) << folder;
        EXPECT_EQ(ProbePdf(QString::fromStdString(jobs[0].document.string())).pages, 2) << folder;
    }
    EXPECT_EQ(Entries(dir), before);
    if (full.Mounted()) {
        EXPECT_EQ(Entries(dir / "full"), fullBefore);
    }
    EXPECT_EQ(Entries("/"), rootBefore);
}
