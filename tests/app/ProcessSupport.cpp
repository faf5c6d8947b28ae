/*
 * Starts programs by fork and exec and follows each one through a process descriptor, which can be
 * polled with a timeout. WaitFor is the one place that collects a child's status; Running, Signal
 * and the destructor all go through it, so they agree on whether the child has ended.
 * PrivateDisplay builds on this: it starts Xvfb as a child, reads the display number from a pipe
 * and keeps the child for its own lifetime.
 */
#include "ProcessSupport.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CupsTestSupport.h"

extern char** environ;

namespace {

// An entry without an equals sign removes that variable: DISPLAY=:5 and LANG together set the
// display and drop LANG. Keying by name leaves one entry for each variable.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        vars[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& change : changes) {
        const auto eq = change.find('=');
        if (eq == std::string::npos)
            vars.erase(change);
        else
            vars[change.substr(0, eq)] = change;
    }
    std::vector<std::string> result;
    for (auto& [name, entry] : vars)
        result.push_back(entry);
    return result;
}

// Looks in three fixed directories and not along PATH.
bool Installed(const char* tool)
{
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        if (::access((std::string(dir) + tool).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

} // namespace

// Throws when fork fails. A program that cannot be executed shows up later instead, as exit status
// 127.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd)
{
    // The pointer arrays refer into these strings and argv, so both must stay alive until exec.
    // They are filled before the fork, which leaves the child no strings to build.
    const std::vector<std::string> envStrings = MergedEnvironment(env);
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : envStrings)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        // A test started in the background has SIGINT ignored; the program
        // starts with the ordinary handling of the signals that end it.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signal, SIG_DFL);
        // Keeps the standard streams and keepFd; the default of -1 matches no descriptor. A pipe
        // end inherited by accident would keep its reader from seeing the end of the data.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFd)
                ::close(fd);
        }
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess()
{
    if (Running()) {
        ::kill(pid_, SIGKILL);
        // Collects the killed child, which would otherwise stay behind as a zombie.
        WaitFor(std::chrono::seconds(10));
    }
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds timeout)
{
    // A child can be collected by waitpid just once, so later calls answer from the stored status.
    if (status_)
        return status_;
    pollfd p{pidfd_, POLLIN, 0};
    if (pidfd_ >= 0 && ::poll(&p, 1, static_cast<int>(timeout.count())) == 0)
        return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_)
        return std::nullopt;
    // Exit code 3 gives 3; an end by SIGKILL gives -9.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return status_;
}

bool ChildProcess::Running()
{
    return pid_ > 0 && !WaitFor(std::chrono::milliseconds(0));
}

void ChildProcess::Signal(int signal)
{
    // An ended child is collected by this check and not signalled; one that ends after it keeps
    // its pid until collected, so the signal cannot reach a stranger.
    if (Running())
        ::kill(pid_, signal);
}

// Gives the reason a display cannot be had, or nothing when both tools are found. No server is
// started here; whether one comes up shows in Up().
std::optional<std::string> PrivateDisplay::Available()
{
    if (!Installed("Xvfb"))
        return "Xvfb is not installed";
    if (!Installed("xdotool"))
        return "xdotool is not installed";
    return std::nullopt;
}

PrivateDisplay::PrivateDisplay()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    // Xvfb writes the display number it took once it is ready.
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                             "1280x1024x24", "-nolisten", "tcp"},
                    std::vector<std::string>{}, fds[1]);
    ::close(fds[1]);
    // The parent's write end is closed by now, so if Xvfb ends early, read returns 0 and the loop
    // stops. The limit of 20 seconds applies to each wait.
    pollfd p{fds[0], POLLIN, 0};
    std::string number;
    while (::poll(&p, 1, 20000) > 0) {
        char buffer[16];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<size_t>(n));
        // The number may come in pieces; the newline marks its end, so 12 and a newline become the
        // name :12.
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (!number.empty())
        name_ = ":" + number;
}

// A run over 30 seconds is ended by timeout with a status other than 0, and so gives nothing, like
// a failure of xdotool itself.
std::optional<std::string> XdoTool(const std::string& display, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"timeout", "30", "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const cupstest::RunResult r = cupstest::Run(argv, {"DISPLAY=" + display});
    if (r.status != 0)
        return std::nullopt;
    return r.output;
}
