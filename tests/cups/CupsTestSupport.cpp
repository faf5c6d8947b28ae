/*
 * Drives a CUPS scheduler for tests in two ways: it runs the CUPS command-line tools as child
 * processes to change queues and jobs, and sends IPP requests over the scheduler's socket to ask
 * for queues and the default. A Scheduler holds just a folder, from which the socket, home and job
 * paths derive, so nothing is cached and each call sees the current state. Captured jobs are read
 * from files under the jobs folder, where a file named "done" marks a folder as complete. Tests
 * usually reset, add queues, print, then wait for jobs by polling.
 */
#include "CupsTestSupport.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace cupstest {

namespace {

// For messages only: arguments are joined by blanks without quoting, so the text need not be a
// valid shell line.
std::string Join(const std::vector<std::string>& argv)
{
    std::string text;
    for (const auto& arg : argv) {
        if (!text.empty())
            text += ' ';
        text += arg;
    }
    return text;
}

// posix_spawn does no PATH search, so the lookup happens here, using this process's PATH even when
// the child gets another one. A name with a slash is taken as it is. A name found nowhere comes
// back unchanged, leaving posix_spawn to report the error.
std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    path += ":/usr/sbin:/sbin";
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry traditionally means the current directory; it is skipped here.
        if (dir.empty())
            continue;
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return name;
}

// Without '=' find gives npos and the whole entry is the name, which is how a bare NAME in Run's
// env matches the variable to remove.
std::string NameOf(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

// A file that cannot be opened reads as empty text, the same as an empty file, so callers that
// care must test for existence first.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// stoi stops at the first character that is not a digit, so "2\n" gives 2. Text without a leading
// number and numbers beyond int give the fallback.
int ToInt(const std::string& text, int fallback)
{
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return fallback;
    }
}

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Http = std::unique_ptr<http_t, HttpClose>;
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// One IPP request to the scheduler at socket; the response, or an exception.
Ipp Request(const fs::path& socket, ipp_t* request)
{
    // A host that starts with '/' is taken by libcups as a domain socket path. The connection
    // attempt is limited to 30000 ms.
    Http http(httpConnect2(socket.c_str(), ippPort(), nullptr, AF_UNSPEC,
                           HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr));
    if (!http) {
        // This function owns the request from the call on. cupsDoRequest frees it in every
        // outcome, so it needs deleting here only when that call is never reached.
        ippDelete(request);
        throw std::runtime_error("cannot connect to the scheduler at " + socket.string());
    }
    Ipp response(cupsDoRequest(http.get(), request, "/"));
    // Status codes up to OK_CONFLICTING are the successful ones; a null response means that no
    // answer came at all.
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) {
        // No default destination is not an error for the caller.
        if (response && ippGetStatusCode(response.get()) == IPP_STATUS_ERROR_NOT_FOUND)
            return response;
        throw std::runtime_error(std::string("scheduler request failed: ") + cupsLastErrorString());
    }
    return response;
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    if (argv.empty())
        throw std::invalid_argument("Run: empty argv");

    // Inherited variables come first, minus those named in env, then the NAME=VALUE changes. With
    // env {"HOME=/x", "LPDEST"}, the old HOME and LPDEST are both dropped and only HOME=/x is
    // added back.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = NameOf(entry);
        const bool replaced = std::any_of(env.begin(), env.end(),
            [&](const std::string& change) { return NameOf(change) == name; });
        if (!replaced)
            environment.push_back(entry);
    }
    for (const auto& change : env)
        if (change.find('=') != std::string::npos)
            environment.push_back(change);

    // The pointer arrays refer into argv and environment, so neither may change before posix_spawn
    // has returned. Both arrays end with a null pointer, as exec requires.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    int pipefd[2];
    // Close-on-exec keeps both original pipe ends out of the program; the duplicates made below as
    // descriptors 1 and 2 do not carry the flag and stay open.
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);

    const std::string program = FindProgram(argv[0]);
    pid_t pid = 0;
    // posix_spawn returns its error code instead of setting errno, hence rc in the exception
    // below.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
    // The parent's write end must be closed before reading; while it is open, the read loop would
    // never see end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    if (rc != 0) {
        ::close(pipefd[0]);
        throw std::system_error(rc, std::generic_category(), "cannot run " + program);
    }

    // Output is drained before waitpid: a child that fills the pipe blocks until someone reads, so
    // waiting first could hang both sides.
    RunResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipefd[0], buffer, sizeof buffer);
        if (n > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(pipefd[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    // An exit code of 3 gives 3; a child killed by a signal has no exit code and gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The result is meant for QueueOptions::ppd, which AddQueue passes to lpadmin -P.
std::string LabelPrinterPpd()
{
    return KORVELANE_CUPS_LABEL_PPD;
}

std::string CapturedJob::ReadDocument() const
{
    return ReadFile(document);
}

Scheduler::Scheduler(fs::path dir) : dir_(std::move(dir)) {}

// An empty variable counts as unset. CUPS_SERVER is used only when it is a socket path:
// /tmp/c/cups.sock gives the folder /tmp/c, while a host name is ignored.
Scheduler Scheduler::FromEnvironment()
{
    if (const char* dir = std::getenv("KORVELANE_CUPS_DIR"); dir && *dir)
        return Scheduler(dir);
    if (const char* server = std::getenv("CUPS_SERVER"); server && *server == '/')
        return Scheduler(fs::path(server).parent_path());
    throw std::runtime_error(
        "no private CUPS scheduler: set KORVELANE_CUPS_DIR (korvelane_use_cups in CMake)");
}

std::vector<std::string> Scheduler::ClientEnvironment() const
{
    // LPDEST and PRINTER would override the scheduler's default destination, and a user's own HOME
    // could bring in saved lpoptions.
    return {"CUPS_SERVER=" + Socket().string(), "HOME=" + Home().string(), "LPDEST", "PRINTER"};
}

// A failing program is not an exception here: the caller gets its status and output. Tool is the
// variant that throws.
RunResult Scheduler::Client(const std::vector<std::string>& argv) const
{
    return Run(argv, ClientEnvironment());
}

void Scheduler::Tool(const std::vector<std::string>& argv) const
{
    const RunResult result = Client(argv);
    if (result.status != 0)
        throw std::runtime_error(Join(argv) + " failed (" + std::to_string(result.status) +
                                 "): " + result.output);
}

void Scheduler::AddQueue(const std::string& name, const QueueOptions& options) const
{
    // The URI carries the backend's instructions as a query. For "labels" with fail "stop" and a
    // delay of 2 it becomes capture:/labels?fail=stop&delay=2; without either there is no '?'.
    std::string uri = "capture:/" + name;
    std::string query;
    if (!options.fail.empty())
        query += "fail=" + options.fail;
    if (options.delaySeconds > 0)
        query += (query.empty() ? "" : "&") + std::string("delay=") +
                 std::to_string(options.delaySeconds);
    if (!query.empty())
        uri += "?" + query;

    // -E after -p enables the queue and makes it accept jobs; placed before -p it would ask for
    // encryption instead. Rejecting and stopping therefore have to follow this command, or it
    // would undo them.
    std::vector<std::string> argv = {"lpadmin", "-p", name, "-E", "-v", uri};
    if (!options.info.empty())
        argv.insert(argv.end(), {"-D", options.info});
    if (!options.ppd.empty())
        argv.insert(argv.end(), {"-P", options.ppd});
    if (!options.errorPolicy.empty())
        argv.insert(argv.end(), {"-o", "printer-error-policy=" + options.errorPolicy});
    Tool(argv);
    if (options.rejecting)
        Accept(name, false);
    if (options.stopped)
        Enable(name, false);
    if (options.makeDefault)
        SetDefault(name);
}

void Scheduler::RemoveQueue(const std::string& name) const
{
    Tool({"lpadmin", "-x", name});
}

void Scheduler::RemoveAllQueues() const
{
    for (const auto& name : Queues())
        RemoveQueue(name);
}

void Scheduler::SetDefault(const std::string& name) const
{
    Tool({"lpadmin", "-d", name});
}

void Scheduler::ClearDefault() const
{
    // CUPS cannot unset its default, but deleting the default queue does.
    if (!Default())
        return;
    // A throwaway queue takes over as default and is then deleted, so the queue that was the
    // default survives. The order of the three commands matters.
    const std::string placeholder = "korvelane-no-default";
    Tool({"lpadmin", "-p", placeholder, "-v", "capture:/" + placeholder});
    Tool({"lpadmin", "-d", placeholder});
    Tool({"lpadmin", "-x", placeholder});
}

void Scheduler::Accept(const std::string& name, bool accept) const
{
    Tool({accept ? "cupsaccept" : "cupsreject", name});
}

void Scheduler::Enable(const std::string& name, bool enable) const
{
    Tool({enable ? "cupsenable" : "cupsdisable", name});
}

std::vector<std::string> Scheduler::Queues() const
{
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                 nullptr, "printer-name");
    const Ipp response = Request(Socket(), request);
    // Each printer in the response contributes one printer-name, and the search resumes after the
    // last match. The strings belong to the response and are copied before it is freed. A response
    // without printers gives an empty list.
    std::vector<std::string> names;
    for (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME); a;
         a = ippFindNextAttribute(response.get(), "printer-name", IPP_TAG_NAME))
        names.emplace_back(ippGetString(a, 0, nullptr));
    return names;
}

std::optional<std::string> Scheduler::Default() const
{
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                 nullptr, "printer-name");
    const Ipp response = Request(Socket(), request);
    // The not-found response that Request lets through has no printer-name, so it ends as nullopt.
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME))
        return std::string(ippGetString(a, 0, nullptr));
    return std::nullopt;
}

void Scheduler::Reset() const
{
    // Jobs are cancelled and their data purged before their queues go; the captures are cleared
    // last. That also deletes the "runs" file, so BackendRuns starts empty again.
    Tool({"cancel", "-a", "-x"});
    RemoveAllQueues();
    ClearCapturedJobs();
}

void Scheduler::ClearCapturedJobs() const
{
    // With the error code a missing jobs folder yields no entries instead of an exception, and an
    // entry that cannot be removed is passed over.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(JobsDir(), ec))
        fs::remove_all(entry.path(), ec);
}

CapturedJob Scheduler::ReadJob(int id) const
{
    const fs::path folder = JobsDir() / std::to_string(id);
    // The other files are read only once "done" exists, since ReadFile could not tell a file still
    // to be written from an empty one.
    if (!fs::exists(folder / "done"))
        throw std::runtime_error("no finished job " + std::to_string(id) + " in " +
                                 JobsDir().string());
    CapturedJob job;
    job.id = id;
    job.folder = folder;
    job.document = folder / "document";
    job.user = ReadFile(folder / "user");
    job.title = ReadFile(folder / "title");
    // Unreadable numbers stay recognisable: copies falls back to 0 and the backend status to -1,
    // which differs from a successful 0.
    job.copies = ToInt(ReadFile(folder / "copies"), 0);
    job.optionsText = ReadFile(folder / "options");
    job.printer = ReadFile(folder / "printer");
    job.deviceUri = ReadFile(folder / "device-uri");
    job.contentType = ReadFile(folder / "content-type");
    job.backendStatus = ToInt(ReadFile(folder / "status"), -1);

    // libcups allocates the option array, so names and values are copied into the map before it is
    // freed. A repeated name would keep the last value.
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(job.optionsText.c_str(), 0, &options);
    for (int i = 0; i < count; ++i)
        job.options[options[i].name] = options[i].value;
    cupsFreeOptions(count, options);

    std::istringstream env(ReadFile(folder / "env"));
    for (std::string line; std::getline(env, line);) {
        // Only the first '=' separates, so "A=b=c" gives A the value "b=c". Lines without one are
        // skipped.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            job.environment[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return job;
}

std::vector<CapturedJob> Scheduler::Jobs() const
{
    std::vector<int> ids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(JobsDir(), ec)) {
        // Names that are not job ids, such as "runs", convert to 0 and are left out, as are jobs
        // still in progress.
        const int id = ToInt(entry.path().filename().string(), 0);
        if (id > 0 && fs::exists(entry.path() / "done"))
            ids.push_back(id);
    }
    // Directory order is unspecified; sorting as numbers puts job 9 before job 10.
    std::sort(ids.begin(), ids.end());
    std::vector<CapturedJob> jobs;
    for (int id : ids)
        jobs.push_back(ReadJob(id));
    return jobs;
}

std::vector<int> Scheduler::BackendRuns() const
{
    std::vector<int> ids;
    std::istringstream runs(ReadFile(JobsDir() / "runs"));
    for (std::string line; std::getline(runs, line);)
        ids.push_back(ToInt(line, 0));
    return ids;
}

std::vector<CapturedJob> Scheduler::WaitForJobs(std::size_t count,
                                                std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Jobs are checked before the deadline, so even a zero timeout looks once. The result
        // holds every finished job and may exceed count; earlier captures count too unless they
        // were cleared.
        auto jobs = Jobs();
        if (jobs.size() >= count)
            return jobs;
        if (std::chrono::steady_clock::now() >= deadline) {
            // The status of lpstat is not checked; if it fails, its error text still lands in the
            // message, because Run collects standard error as well.
            const RunResult queued = Client({"lpstat", "-l", "-o"});
            throw std::runtime_error("waited " + std::to_string(timeout.count()) + " ms for " +
                                     std::to_string(count) + " finished job(s), found " +
                                     std::to_string(jobs.size()) + "; lpstat -o:\n" +
                                     queued.output);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace cupstest
