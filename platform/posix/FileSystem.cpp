#include "platform/posix/FileSystem.hpp"

#include "platform/posix/PosixError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::posix {

namespace {

int statusOf(const std::filesystem::path& path, FollowLinks follow, struct stat& info) {
    return follow == FollowLinks::yes ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
}

} // namespace

struct stat fileStatus(const std::filesystem::path& path, FollowLinks follow) {
    struct stat info {};
    if (statusOf(path, follow, info) != 0) throw PosixError("Could not inspect " + path.string(), errno);
    return info;
}

std::optional<struct stat> tryFileStatus(const std::filesystem::path& path, FollowLinks follow) {
    struct stat info {};
    if (statusOf(path, follow, info) != 0) return std::nullopt;
    return info;
}

std::optional<timespec> creationTime(const std::filesystem::path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0) return std::nullopt;
    const auto& stamp = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime;
    return timespec{.tv_sec = stamp.tv_sec, .tv_nsec = stamp.tv_nsec};
}

bool isExecutable(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

bool makeFolder(const std::filesystem::path& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0) return true;
    if (errno == EEXIST) return false;
    throw PosixError("Could not create " + path.string(), errno);
}

void setMode(const std::filesystem::path& path, mode_t mode) {
    if (::chmod(path.c_str(), mode) != 0) {
        throw PosixError("Could not change the permissions of " + path.string(), errno);
    }
}

} // namespace platform::posix
