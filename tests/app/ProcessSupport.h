// Running korvelane as a process of its own, and a private X server (Xvfb)
// for the runs that need a real display.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// A child process started without a shell. env entries NAME=VALUE replace or
// add to the test's environment. The destructor kills a child still running.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 int keepFd = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit status once the child has ended, or nothing when it is still
    // running after the timeout. A child ended by a signal gives -signal.
    std::optional<int> WaitFor(std::chrono::milliseconds timeout);
    bool Running();
    // Sends the signal to a child still running.
    void Signal(int signal);

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> status_;
};

// A private X server on a free display, gone with the object.
class PrivateDisplay {
public:
    // Nothing when Xvfb is not installed or does not come up.
    static std::optional<std::string> Available();
    PrivateDisplay();
    const std::string& Name() const { return name_; }  // ":N"
    bool Up() const { return !name_.empty(); }

private:
    std::optional<ChildProcess> server_;
    std::string name_;
};

// Runs xdotool on the display; its output, or nothing when it failed.
std::optional<std::string> XdoTool(const std::string& display, const std::vector<std::string>& args);
