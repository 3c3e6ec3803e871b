#pragma once

// An advisory lock (flock) on a file, held while the guard lives. Locks
// held through different open descriptions of one file exclude each other,
// in one process or several: any number of shared holders, or one
// exclusive holder. The lock goes when the guard ends.
//
//   const auto lock = FileLock::acquire(folder / "suite.plist.lock", LockMode::exclusive);
//   ... read, change and replace the file ...

#include "platform/posix/FileDescriptor.hpp"

#include <filesystem>
#include <optional>

namespace platform::posix {

enum class LockMode { shared, exclusive };

class [[nodiscard]] FileLock {
public:
    // Waits for the lock on an open file; the file stays open when the lock
    // ends (it is unlocked). file must outlive the guard. Throws PosixError.
    FileLock(const FileDescriptor& file, LockMode mode);
    // Opens the lock file at path (created with mode 0600 when missing; a
    // symbolic link is refused) and waits for the lock. Throws PosixError.
    static FileLock acquire(const std::filesystem::path& path, LockMode mode);
    // The lock when no other holder's lock conflicts with it, else nullopt.
    static std::optional<FileLock> tryAcquire(const FileDescriptor& file, LockMode mode);

    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    FileLock(FileDescriptor owned, int fd) : owned_(std::move(owned)), fd_(fd) {}

    FileDescriptor owned_; // the lock file, when the guard opened it
    int fd_ = -1;          // the locked descriptor; -1 once moved away
};

} // namespace platform::posix
