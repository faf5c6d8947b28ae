// The private scheduler and its capture backend, seen through the CUPS
// command-line tools, as the program's own tests will rely on them.
#include <cctype>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "CupsTestSupport.h"

namespace fs = std::filesystem;
using cupstest::QueueOptions;
using cupstest::Scheduler;

namespace {

// Not a valid PDF page, but enough for a raw queue, which must pass it on
// byte for byte; the binary tail catches any conversion on the way.
const std::string kDocument = std::string("%PDF-1.4\n% test document\n") + "\x00\xff\x80\r\n" +
                              "%%EOF\n";

// GoogleTest builds a new fixture for each test, and SetUp resets the scheduler behind it. The
// tests rely on that: they compare whole queue lists and take the first job from WaitForJobs(1) as
// their own.
class CupsHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler.Reset();
        document = fs::path(::testing::TempDir()) / "cups-harness-document.pdf";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a client reads it.
        std::ofstream(document, std::ios::binary) << kDocument;
    }

    std::string Lpstat(const std::vector<std::string>& args) const
    {
        // Client takes the program name as the first element. Only the text is kept and the exit
        // status dropped, so callers judge lpstat by what it prints.
        std::vector<std::string> argv = {"lpstat"};
        argv.insert(argv.end(), args.begin(), args.end());
        return scheduler.Client(argv).output;
    }

    Scheduler scheduler = Scheduler::FromEnvironment();
    fs::path document;
};

TEST_F(CupsHarness, LpJobArrivesWithCopiesOptionsAndTitle)
{
    scheduler.AddQueue("label");
    const auto lp = scheduler.Client({"lp", "-d", "label", "-n", "3", "-o", "media=Custom.50x30mm",
                                      "-o", "collate=false", "-t", "Käse 2,50 €", document});
    ASSERT_EQ(lp.status, 0) << lp.output;

    const auto jobs = scheduler.WaitForJobs(1);
    // jobs[0] below needs exactly this size. Three copies arrive as one job with a count of 3, not
    // as three jobs.
    ASSERT_EQ(jobs.size(), 1u);
    const auto& job = jobs[0];
    EXPECT_EQ(job.printer, "label");
    EXPECT_EQ(job.deviceUri, "capture:/label");
    EXPECT_EQ(job.title, "Käse 2,50 €");
    EXPECT_EQ(job.copies, 3);
    EXPECT_EQ(job.options.at("media"), "Custom.50x30mm");
    EXPECT_EQ(job.options.at("collate"), "false");
    EXPECT_FALSE(job.HasOption("sides")) << job.optionsText;
    EXPECT_FALSE(job.user.empty());
    EXPECT_EQ(job.backendStatus, 0);
    EXPECT_EQ(job.ReadDocument(), kDocument);
    EXPECT_EQ(scheduler.ReadJob(job.id).title, job.title);
}

// Options a client does not send do not reach the printer either.
TEST_F(CupsHarness, PlainJobCarriesNoCollationOrSides)
{
    scheduler.AddQueue("plain");
    ASSERT_EQ(scheduler.Client({"lp", "-d", "plain", document}).status, 0);
    // With at(0) an empty list throws, which GoogleTest reports as a failure; jobs[0] would be
    // undefined.
    const auto job = scheduler.WaitForJobs(1).at(0);
    EXPECT_EQ(job.copies, 1);
    EXPECT_FALSE(job.HasOption("collate")) << job.optionsText;
    EXPECT_FALSE(job.HasOption("sides")) << job.optionsText;
    EXPECT_EQ(job.title, document.filename().string());
}

// A queue with a driver still hands the PDF over unchanged, with the size
// the client asked for in the driver's terms as well.
TEST_F(CupsHarness, LabelPrinterPassesPdfUnchanged)
{
    scheduler.AddQueue("driver", {.ppd = cupstest::LabelPrinterPpd()});
    const auto lp = scheduler.Client({"lp", "-d", "driver", "-n", "2", "-o", "media=62x29mm", document});
    ASSERT_EQ(lp.status, 0) << lp.output;
    const auto job = scheduler.WaitForJobs(1).at(0);
    EXPECT_EQ(job.ReadDocument(), kDocument);
    EXPECT_EQ(job.copies, 2);
    EXPECT_EQ(job.options.at("media"), "62x29mm");
    EXPECT_EQ(job.options.at("PageSize"), "62x29mm");
    // The type the job had when it reached the backend: still PDF, so no filter turned it into
    // printer data.
    EXPECT_EQ(job.environment.at("FINAL_CONTENT_TYPE"), "application/pdf");
}

TEST_F(CupsHarness, QueuesAreListedByNameAndRemoved)
{
    scheduler.AddQueue("zeta");
    scheduler.AddQueue("alpha", {.info = "Alpha labels"});
    // Added as zeta, alpha but expected as alpha, zeta: the list is in name order, not in order of
    // creation.
    EXPECT_EQ(scheduler.Queues(), (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_NE(Lpstat({"-l", "-p", "alpha"}).find("Alpha labels"), std::string::npos);

    scheduler.RemoveQueue("alpha");
    EXPECT_EQ(scheduler.Queues(), (std::vector<std::string>{"zeta"}));
    scheduler.RemoveAllQueues();
    EXPECT_TRUE(scheduler.Queues().empty());
    EXPECT_NE(Lpstat({"-v"}).find("No destinations added"), std::string::npos);
}

TEST_F(CupsHarness, DefaultDestinationIsSetAndCleared)
{
    scheduler.AddQueue("first");
    scheduler.AddQueue("second", {.makeDefault = true});
    EXPECT_EQ(scheduler.Default(), "second");
    EXPECT_NE(Lpstat({"-d"}).find("system default destination: second"), std::string::npos);

    ASSERT_EQ(scheduler.Client({"lp", document}).status, 0);
    EXPECT_EQ(scheduler.WaitForJobs(1).at(0).printer, "second");

    scheduler.ClearDefault();
    EXPECT_EQ(scheduler.Default(), std::nullopt);
    EXPECT_NE(Lpstat({"-d"}).find("no system default destination"), std::string::npos);
    EXPECT_EQ(scheduler.Queues(), (std::vector<std::string>{"first", "second"}));
    // Both queues still exist, but without -d and without a default lp has no destination and must
    // fail.
    EXPECT_NE(scheduler.Client({"lp", document}).status, 0);

    scheduler.SetDefault("first");
    EXPECT_EQ(scheduler.Default(), "first");
}

TEST_F(CupsHarness, RejectingQueueRefusesJobs)
{
    scheduler.AddQueue("closed", {.rejecting = true});
    const auto lp = scheduler.Client({"lp", "-d", "closed", document});
    EXPECT_NE(lp.status, 0);
    EXPECT_NE(lp.output.find("not accepting jobs"), std::string::npos) << lp.output;
    // The refusal happens at submission, so no job may be left waiting in the scheduler either.
    EXPECT_EQ(Lpstat({"-o"}), "");

    scheduler.Accept("closed", true);
    ASSERT_EQ(scheduler.Client({"lp", "-d", "closed", document}).status, 0);
    EXPECT_EQ(scheduler.WaitForJobs(1).size(), 1u);
}

TEST_F(CupsHarness, StoppedQueueKeepsJobsUntilEnabled)
{
    scheduler.AddQueue("paused", {.stopped = true});
    const auto lp = scheduler.Client({"lp", "-d", "paused", document});
    ASSERT_EQ(lp.status, 0) << lp.output;
    EXPECT_NE(Lpstat({"-p", "paused"}).find("disabled"), std::string::npos);
    EXPECT_NE(Lpstat({"-o", "paused"}).find("paused-"), std::string::npos);
    // Jobs() shows what the backend has captured, not what the scheduler has queued: lpstat lists
    // the job while this is still empty.
    EXPECT_TRUE(scheduler.Jobs().empty());

    scheduler.Enable("paused", true);
    EXPECT_EQ(scheduler.WaitForJobs(1).at(0).printer, "paused");
}

// One row of the fault table: the first two fields set up the queue, the other three are the
// expected outcome. An empty errorPolicy leaves the scheduler's default in force.
struct BackendFault {
    const char* fail;
    const char* errorPolicy;
    int backendStatus;
    bool queueStopped;
    const char* jobListing;  // lpstat option under which the job is then listed
};

// GoogleTest finds this by argument-dependent lookup and prints the parameter with it; otherwise
// it would dump the raw bytes of the struct.
void PrintTo(const BackendFault& fault, std::ostream* os)
{
    *os << "fail=" << fault.fail;
}

class CupsBackendFault : public CupsHarness, public ::testing::WithParamInterface<BackendFault> {};

TEST_P(CupsBackendFault, FailureReachesTheQueueOnce)
{
    const BackendFault& fault = GetParam();
    scheduler.AddQueue("faulty", {.fail = fault.fail, .errorPolicy = fault.errorPolicy});
    ASSERT_EQ(scheduler.Client({"lp", "-d", "faulty", document}).status, 0);

    const auto job = scheduler.WaitForJobs(1).at(0);
    EXPECT_EQ(job.backendStatus, fault.backendStatus);
    EXPECT_EQ(job.ReadDocument(), kDocument);
    // Exactly one run with this job's id: a second attempt would add another entry to the list.
    EXPECT_EQ(scheduler.BackendRuns(), std::vector<int>{job.id});

    // The scheduler notes the outcome once the backend has ended.
    const std::string disabled = "printer faulty disabled";
    std::string state;
    // Up to 250 rounds of 20 ms, so 5 seconds of sleep plus the time of the lpstat calls. Where
    // the queue is not to stop, the first condition may hold from the start, and the job listing
    // is what the loop waits for.
    for (int i = 0; i < 250; ++i) {
        state = Lpstat({"-p", "faulty"});
        const bool stopped = state.find(disabled) != std::string::npos;
        if (stopped == fault.queueStopped &&
            Lpstat({fault.jobListing, "-o", "faulty"}).find("faulty-") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(state.find(disabled) != std::string::npos, fault.queueStopped) << state;
    EXPECT_NE(Lpstat({fault.jobListing, "-o", "faulty"}).find("faulty-"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Faults, CupsBackendFault,
    ::testing::Values(
        // Failed job under the scheduler's stop-printer policy: queue stops, job waits.
        BackendFault{"1", "", 1, true, "-Wnot-completed"},
        BackendFault{"1", "abort-job", 1, false, "-Wcompleted"},
        BackendFault{"stop", "abort-job", 4, true, "-Wnot-completed"},
        BackendFault{"cancel", "", 5, false, "-Wcompleted"},
        BackendFault{"hold", "", 3, false, "-Wnot-completed"}),
    [](const ::testing::TestParamInfo<BackendFault>& info) {
        // The policy is part of the name because fail=1 occurs twice and names must be unique: the
        // first two rows become 1_default and 1_abort_job. GoogleTest takes only letters, digits
        // and underscores here, so the hyphen is replaced.
        std::string name = std::string(info.param.fail) + "_" +
                           (*info.param.errorPolicy ? info.param.errorPolicy : "default");
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_F(CupsHarness, DelayedBackendKeepsTheJobProcessing)
{
    scheduler.AddQueue("slow", {.delaySeconds = 2});
    ASSERT_EQ(scheduler.Client({"lp", "-d", "slow", document}).status, 0);
    std::string state;
    // Polls until the printer is seen at work, sleeping at most 100 times 20 ms. The backend's
    // delay of 2 seconds leaves time to catch that state and to check below that nothing is
    // captured yet.
    for (int i = 0; i < 100 && state.find("now printing") == std::string::npos; ++i) {
        state = Lpstat({"-p", "slow"});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(state.find("now printing slow-"), std::string::npos) << state;
    EXPECT_TRUE(scheduler.Jobs().empty());
    EXPECT_EQ(scheduler.WaitForJobs(1).at(0).backendStatus, 0);
}

}  // namespace
