#include "platform/posix/FileDescriptor.hpp"

#include "platform/posix/PosixError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace platform::posix {

FileDescriptor FileDescriptor::open(const std::filesystem::path& path, int flags, mode_t mode) {
    while (true) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0) return FileDescriptor(fd);
        if (errno != EINTR) throw PosixError("Could not open " + path.string(), errno);
    }
}

FileDescriptor::Pipe FileDescriptor::pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw PosixError("Could not make a pipe", errno);
    return Pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

void FileDescriptor::reset(int fd) noexcept {
    // Linux releases the descriptor even when close() is interrupted, so it
    // is never retried (a retry could close a descriptor opened meanwhile).
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

WexBase::Data FileDescriptor::readAll() const {
    WexBase::Data bytes;
    char buffer[16384];
    while (const std::size_t count = readSome(buffer)) bytes.insert(bytes.end(), buffer, buffer + count);
    return bytes;
}

std::size_t readSomeFrom(int fd, std::span<char> buffer) {
    while (true) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) throw PosixError("Could not read", errno);
    }
}

void writeAllTo(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw PosixError("Could not write", errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
}

void writeAllTo(int fd, std::string_view text) {
    writeAllTo(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::size_t FileDescriptor::readSome(std::span<char> buffer) const { return readSomeFrom(fd_, buffer); }

std::size_t FileDescriptor::writeSome(std::span<const std::string_view> parts) const {
    std::vector<iovec> vector;
    vector.reserve(parts.size());
    for (const auto part : parts) vector.push_back({const_cast<char*>(part.data()), part.size()});
    while (true) {
        const ssize_t count = ::writev(fd_, vector.data(), static_cast<int>(vector.size()));
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) throw PosixError("Could not write", errno);
    }
}

void FileDescriptor::writeAll(std::span<const std::uint8_t> bytes) const { writeAllTo(fd_, bytes); }

void FileDescriptor::writeAll(std::string_view text) const { writeAllTo(fd_, text); }

void FileDescriptor::sync() const {
    while (::fsync(fd_) != 0) {
        if (errno != EINTR) throw PosixError("Could not flush to disk", errno);
    }
}

struct stat FileDescriptor::status() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throw PosixError("Could not inspect a file", errno);
    return info;
}

void FileDescriptor::setMode(mode_t mode) const {
    if (::fchmod(fd_, mode) != 0) throw PosixError("Could not change the permissions of a file", errno);
}

void FileDescriptor::truncate(off_t size) const {
    while (::ftruncate(fd_, size) != 0) {
        if (errno != EINTR) throw PosixError("Could not truncate a file", errno);
    }
}

off_t FileDescriptor::seekToEnd() const {
    const off_t offset = ::lseek(fd_, 0, SEEK_END);
    if (offset < 0) throw PosixError("Could not move to the end of a file", errno);
    return offset;
}

} // namespace platform::posix
