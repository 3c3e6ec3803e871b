#pragma once

// An owned file descriptor: closed when the owner ends, moved but never
// copied. Every descriptor this layer opens is close-on-exec, so none leaks
// into a child process; the helpers retry system calls interrupted by a
// signal (EINTR) and throw PosixError for any other failure.
//
//   auto file = FileDescriptor::open(path, O_RDONLY);
//   WexBase::Data bytes = file.readAll();

#include "WexBase/Data.hpp"

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::posix {

// The standard streams' descriptors.
inline constexpr int standardInput = 0;
inline constexpr int standardOutput = 1;
inline constexpr int standardError = 2;

class FileDescriptor {
public:
    FileDescriptor() = default;
    // Adopts fd (-1 for none).
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // open(2) with O_CLOEXEC added. Throws PosixError (code() tells ENOENT ...).
    static FileDescriptor open(const std::filesystem::path& path, int flags, mode_t mode = 0600);

    // Both ends of a new pipe, each close-on-exec.
    struct Pipe;
    static Pipe pipe();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (close errors are not reported: the
    // descriptor is gone either way) and adopts fd.
    void reset(int fd = -1) noexcept;

    // Reads until the end of the file.
    WexBase::Data readAll() const;
    // One read(2) into buffer: the bytes read, 0 at the end of the file.
    std::size_t readSome(std::span<char> buffer) const;
    // One writev(2) of the parts in order: the bytes written, which may be
    // fewer than all (a full disk, a size limit).
    std::size_t writeSome(std::span<const std::string_view> parts) const;
    // Writes every byte (a short write continues where it stopped).
    void writeAll(std::span<const std::uint8_t> bytes) const;
    void writeAll(std::string_view text) const;
    // fsync(2).
    void sync() const;
    // fstat(2).
    struct stat status() const;
    // fchmod(2).
    void setMode(mode_t mode) const;
    // ftruncate(2): the file cut (or grown) to size bytes.
    void truncate(off_t size) const;
    // lseek(2) to the end of the file; the new offset.
    off_t seekToEnd() const;

private:
    int fd_ = -1;
};

struct FileDescriptor::Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

// The descriptor helpers for a descriptor the caller holds but does not own
// (standard output, one lent by a caller): one read(2), the bytes read (0 at
// the end), and a write of every byte. Both retry on EINTR and throw
// PosixError for any other failure (EAGAIN on a non-blocking one included).
std::size_t readSomeFrom(int fd, std::span<char> buffer);
void writeAllTo(int fd, std::span<const std::uint8_t> bytes);
void writeAllTo(int fd, std::string_view text);

} // namespace platform::posix
