#include "WexFoundation/Symbols/SymbolsFiles.hpp"

#include "platform/posix/AtomicFile.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/PosixError.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace WexFoundation {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, const std::string& reason) {
    throw WexBase::Error(what + " " + path.string() + ": " + reason);
}

} // namespace

WexBase::Data readFileWithLimit(const std::filesystem::path& path, std::size_t maximumSize) {
    try {
        const auto file = platform::posix::FileDescriptor::open(path, O_RDONLY);
        const struct stat status = file.status();
        if (!S_ISREG(status.st_mode)) fail("Couldn't read", path, std::strerror(EINVAL));
        if (static_cast<std::uint64_t>(status.st_size) > maximumSize) {
            fail("Couldn't read", path, "the file is larger than " + std::to_string(maximumSize) + " bytes.");
        }
        WexBase::Data bytes = file.readAll();
        // The file may have grown while it was read.
        if (bytes.size() > maximumSize) {
            fail("Couldn't read", path, "the file is larger than " + std::to_string(maximumSize) + " bytes.");
        }
        return bytes;
    } catch (const platform::posix::PosixError& error) {
        fail("Couldn't read", path, std::strerror(error.code()));
    }
}

void replaceFileAtomically(const std::filesystem::path& path, const WexBase::Data& bytes) {
    try {
        platform::posix::AtomicFile::replace(path, bytes, 0644);
    } catch (const platform::posix::PosixError& error) {
        fail("Couldn't replace", path, std::strerror(error.code()));
    }
}

} // namespace WexFoundation
