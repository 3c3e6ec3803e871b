#include "WexFoundation/Symbols/SymbolsFiles.hpp"

#include "WexBase/Error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace WexFoundation {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw WexBase::Error(what + " " + path.string() + ": " + std::strerror(error));
}

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the result (a late write error shows here).
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

} // namespace

WexBase::Data readFileWithLimit(const std::filesystem::path& path, std::size_t maximumSize) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) fail("Couldn't open", path, errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) fail("Couldn't read", path, errno);
    if (!S_ISREG(status.st_mode)) fail("Couldn't read", path, EINVAL);
    if (static_cast<std::uint64_t>(status.st_size) > maximumSize) {
        throw WexBase::Error("Couldn't read " + path.string() + ": the file is larger than " +
                             std::to_string(maximumSize) + " bytes.");
    }
    WexBase::Data bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) fail("Couldn't read", path, errno);
        if (count == 0) break;  // The file shrank while it was read.
        done += static_cast<std::size_t>(count);
    }
    bytes.resize(done);
    return bytes;
}

void replaceFileAtomically(const std::filesystem::path& path, const WexBase::Data& bytes) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string temporary = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) fail("Couldn't create a temporary file for", path, errno);
    const auto removeTemporary = [&] { ::unlink(temporary.c_str()); };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            const int error = errno;
            removeTemporary();
            fail("Couldn't write", path, error);
        }
        done += static_cast<std::size_t>(count);
    }
    if (::fchmod(file.get(), 0644) != 0 || ::fsync(file.get()) != 0 || file.close() != 0) {
        const int error = errno;
        removeTemporary();
        fail("Couldn't write", path, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        removeTemporary();
        fail("Couldn't replace", path, error);
    }
    // The rename itself reaches the disk with the folder.
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

} // namespace WexFoundation
