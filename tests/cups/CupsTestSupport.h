// Test support for the private CUPS scheduler (scripts/cups/start): queues on
// the project's capture backend, the default destination, and the jobs that
// the backend captured. Plain C++ over libcups and the CUPS command-line
// tools, run without a shell.
//
// In a test folder's CMakeLists.txt:
//     target_link_libraries(my_tests PRIVATE cups_test_support GTest::gtest_main)
//     gtest_discover_tests(my_tests)
//     korvelane_use_cups(DISCOVERED my_tests)
// In a test:
//     cupstest::Scheduler cups = cupstest::Scheduler::FromEnvironment();
//     cups.Reset();
//     cups.AddQueue("labels", {.makeDefault = true});
//     ... print ...
//     cupstest::CapturedJob job = cups.WaitForJobs(1).at(0);
//     EXPECT_EQ(job.copies, 2);
//     EXPECT_EQ(job.options.at("media"), "Custom.50x30mm");
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cupstest {

// What a program run gave: its exit status (-1 when it did not end
// normally) and what it wrote to standard output and error, interleaved.
struct RunResult {
    int status = -1;
    std::string output;
};

// Runs argv[0] (looked up in PATH, then /usr/sbin and /sbin) with argv,
// without a shell. env holds NAME=VALUE entries that replace or add to the
// caller's environment; a bare NAME removes that variable.
RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

struct QueueOptions {
    bool makeDefault = false;  // becomes the scheduler's default destination
    bool rejecting = false;    // refuses new jobs (cupsreject)
    bool stopped = false;      // accepts jobs but does not print them (cupsdisable)
    // Capture backend fault: "" none, "1" CUPS_BACKEND_FAILED, "stop" stops
    // the queue, "cancel" cancels the job, "hold" holds it.
    std::string fail{};
    int delaySeconds = 0;      // backend waits this long before finishing
    std::string errorPolicy{};   // printer-error-policy, e.g. "abort-job"; "" keeps CUPS's
    std::string info{};          // printer-info; "" keeps CUPS's (the name)
    // A PPD for the queue (lpadmin -P); "" makes a raw queue without one.
    // LabelPrinterPpd() is a printer that takes PDF unchanged.
    std::string ppd{};
};

// A PPD of a label printer that takes PDF as it is, with the media
// 50x30mm (the default), 62x29mm, 4x6in and A4.
std::string LabelPrinterPpd();

// A job as the capture backend stored it in DIR/jobs/<id>/.
struct CapturedJob {
    int id = 0;
    std::string user;
    std::string title;
    int copies = 0;
    std::string optionsText;                      // argv[5] as given
    std::map<std::string, std::string> options;   // parsed: "nocollate" gives collate=false
    std::string printer;                          // the queue's name
    std::string deviceUri;
    std::string contentType;
    std::map<std::string, std::string> environment;  // variables the backend saw
    int backendStatus = 0;                        // the backend's exit status
    std::filesystem::path folder;
    std::filesystem::path document;               // the job's data, byte for byte

    std::string ReadDocument() const;
    bool HasOption(const std::string& name) const { return options.count(name) != 0; }
};

// The private scheduler whose files live under a folder.
class Scheduler {
public:
    explicit Scheduler(std::filesystem::path dir);
    // The scheduler of the test's environment: KORVELANE_CUPS_DIR, else the
    // folder of CUPS_SERVER's socket. Throws std::runtime_error without both.
    static Scheduler FromEnvironment();

    const std::filesystem::path& Dir() const { return dir_; }
    std::filesystem::path Socket() const { return dir_ / "cups.sock"; }
    std::filesystem::path JobsDir() const { return dir_ / "jobs"; }
    std::filesystem::path Home() const { return dir_ / "home"; }
    // The variables a client of this scheduler runs with (CUPS_SERVER, HOME,
    // LPDEST and PRINTER removed), in the form Run takes.
    std::vector<std::string> ClientEnvironment() const;

    // A queue on the capture backend, device URI capture:/NAME[?...].
    // Throws std::runtime_error with the tool's message when CUPS refuses.
    void AddQueue(const std::string& name, const QueueOptions& options = {}) const;
    void RemoveQueue(const std::string& name) const;
    void RemoveAllQueues() const;
    void SetDefault(const std::string& name) const;
    // Leaves the scheduler without a default destination.
    void ClearDefault() const;
    void Accept(const std::string& name, bool accept) const;  // cupsaccept / cupsreject
    void Enable(const std::string& name, bool enable) const;  // cupsenable / cupsdisable

    // The scheduler's queues by name, as CUPS orders them, and its default.
    std::vector<std::string> Queues() const;
    std::optional<std::string> Default() const;

    // Cancels every job, removes every queue and every captured job.
    void Reset() const;
    void ClearCapturedJobs() const;

    // Jobs whose capture has finished ("done" written), by job id.
    std::vector<CapturedJob> Jobs() const;
    // Waits until at least count jobs have finished, polling; throws
    // std::runtime_error naming what it found when the time runs out.
    std::vector<CapturedJob> WaitForJobs(std::size_t count,
        std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // The job id of every run of the capture backend, in order: a job that
    // CUPS sent twice (a retry) shows twice.
    std::vector<int> BackendRuns() const;
    // A finished job; throws std::runtime_error when there is none.
    CapturedJob ReadJob(int id) const;

    // Runs a CUPS client program (lp, lpstat, ...) against this scheduler.
    RunResult Client(const std::vector<std::string>& argv) const;

private:
    void Tool(const std::vector<std::string>& argv) const;

    std::filesystem::path dir_;
};

}  // namespace cupstest
