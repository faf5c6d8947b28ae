// Opening a file for reading only when it is a regular file: a named pipe
// would wait for a writer and a device may never end. The path is tested
// before opening (opening a device can act) and what was opened is tested
// again, so that a file put in its place meanwhile is turned away too.
#pragma once

#include <string>

// An open file descriptor, closed with its owner.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& o) noexcept;
    FileDescriptor& operator=(FileDescriptor&& o) noexcept;
    ~FileDescriptor();

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct OpenedFile {
    enum Status {
        Opened,
        NotFound,    // no such file, or a part of the path is no folder
        Folder,
        NotRegular,  // a named pipe, a device, a socket
        TooLarge,    // larger than the limit given
        Failed,      // any other refusal; error says why
    };
    Status status = Failed;
    int error = 0;        // errno for NotFound and Failed
    long long size = 0;   // in bytes, when Opened
    FileDescriptor fd;    // open for reading when Opened
};

// Opens path for reading, without blocking and without becoming the
// process's terminal, when it names a regular file of at most maxBytes.
OpenedFile OpenRegularFile(const std::string& path, long long maxBytes = -1);
