/*
 * Reports the outcome of opening a path as a status value with an error number. A local owner
 * holds the descriptor until it moves into the result, so a refusal after the open closes it on
 * return.
 */
#include "RegularFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileDescriptor::FileDescriptor(FileDescriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& o) noexcept
{
    // The old descriptor closes when this local goes out of scope, after the new one has been
    // taken over.
    FileDescriptor old(std::move(*this));
    fd_ = std::exchange(o.fd_, -1);
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0) ::close(fd_);
}

namespace {

OpenedFile Refused(OpenedFile::Status status, int error = 0)
{
    OpenedFile r;
    r.status = status;
    r.error = error;
    return r;
}

OpenedFile ErrnoRefusal()
{
    const int e = errno;
    return Refused(e == ENOENT || e == ENOTDIR ? OpenedFile::NotFound : OpenedFile::Failed, e);
}

// Opened for a regular file within the limit (negative: none), else why not.
OpenedFile::Status Kind(const struct stat& st, long long maxBytes)
{
    if (S_ISDIR(st.st_mode)) return OpenedFile::Folder;
    if (!S_ISREG(st.st_mode)) return OpenedFile::NotRegular;
    // The limit is inclusive: with maxBytes 100, a file of 100 bytes opens and one of 101 is
    // refused.
    if (maxBytes >= 0 && st.st_size > maxBytes) return OpenedFile::TooLarge;
    return OpenedFile::Opened;
}

} // namespace

OpenedFile OpenRegularFile(const std::string& path, long long maxBytes)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return ErrnoRefusal();
    if (const auto kind = Kind(st, maxBytes); kind != OpenedFile::Opened) return Refused(kind);

    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return ErrnoRefusal();
    if (::fstat(fd.get(), &st) != 0) return Refused(OpenedFile::Failed, errno);
    if (const auto kind = Kind(st, maxBytes); kind != OpenedFile::Opened) return Refused(kind);

    OpenedFile r;
    r.status = OpenedFile::Opened;
    // Taken from fstat, so it describes the opened file, not what stat saw earlier.
    r.size = static_cast<long long>(st.st_size);
    r.fd = std::move(fd);
    return r;
}
