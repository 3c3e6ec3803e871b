#include "platform/posix/MoveItem.hpp"

#include "platform/posix/PosixError.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::posix {

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int code) {
    throw PosixError(what + " " + path.string(), code);
}

} // namespace

fs::path makeUniqueFolder(const fs::path& prefix) {
    std::string pattern = prefix.string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("Making a folder", pattern, errno);
    return pattern;
}

fs::path makeUniqueFile(const fs::path& prefix) {
    std::string pattern = prefix.string() + "XXXXXX";
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) fail("Making a file", pattern, errno);
    ::close(descriptor);
    return pattern;
}

bool renameIfAbsent(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    fail("Moving " + from.string() + " to", to, errno);
}

void replaceItem(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    if (errno != ENOTEMPTY && errno != EEXIST) fail("Moving " + from.string() + " to", to, errno);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
        fail("Exchanging " + from.string() + " with", to, errno);
    }
    std::error_code ignored;
    fs::remove_all(from, ignored);
}

void moveItem(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    if (errno != EXDEV) fail("Moving " + from.string() + " to", to, errno);

    // The name is reserved as a folder; the copy goes inside and is renamed out.
    const fs::path holder = makeUniqueFolder(to.parent_path() / ("." + to.filename().string() + ".moving-"));
    const fs::path copy = holder / to.filename();
    std::error_code error;
    fs::copy(from, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error && ::rename(copy.c_str(), to.c_str()) != 0) error.assign(errno, std::generic_category());
    std::error_code ignored;
    fs::remove_all(holder, ignored);
    if (error) fail("Copying " + from.string() + " to", to, error.value());
    fs::remove_all(from, ignored);
}

} // namespace platform::posix
