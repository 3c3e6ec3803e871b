#include "platform/posix/FileLock.hpp"

#include "platform/posix/PosixError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <utility>

namespace platform::posix {

namespace {

int operation(LockMode mode) { return mode == LockMode::shared ? LOCK_SH : LOCK_EX; }

// flock(2) retried when a signal interrupts the wait; false when the lock
// is held elsewhere (only with LOCK_NB).
bool lock(int fd, int flags) {
    while (::flock(fd, flags) != 0) {
        if (errno == EWOULDBLOCK && (flags & LOCK_NB) != 0) return false;
        if (errno != EINTR) throw PosixError("Could not lock a file", errno);
    }
    return true;
}

} // namespace

FileLock::FileLock(const FileDescriptor& file, LockMode mode) : fd_(file.get()) { lock(fd_, operation(mode)); }

FileLock FileLock::acquire(const std::filesystem::path& path, LockMode mode) {
    FileDescriptor file = FileDescriptor::open(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    const int fd = file.get();
    lock(fd, operation(mode));
    return FileLock(std::move(file), fd);
}

std::optional<FileLock> FileLock::tryAcquire(const FileDescriptor& file, LockMode mode) {
    if (!lock(file.get(), operation(mode) | LOCK_NB)) return std::nullopt;
    return FileLock(FileDescriptor(), file.get());
}

FileLock::FileLock(FileLock&& other) noexcept : owned_(std::move(other.owned_)), fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock() {
    // Closing a descriptor that the guard opened releases its lock anyway.
    if (fd_ >= 0 && !owned_) ::flock(fd_, LOCK_UN);
}

} // namespace platform::posix
