#pragma once

// Single file-system calls the layers above need on one path: an item's
// status, whether it may be run, a new folder with a mode, a change of mode.
// Each retries nothing and keeps the system's own rules (stat, mkdir ...).
//
// GUARANTEES
// - The throwing forms throw PosixError with errno as code(); the try forms
//   answer none (or false) for any failure instead.
// - Nothing here follows a link unless FollowLinks::yes says so.
//
//   if (const auto info = tryFileStatus(path, FollowLinks::no); info && S_ISREG(info->st_mode)) ...

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <ctime>

namespace platform::posix {

enum class FollowLinks { no, yes };

// stat(2) (FollowLinks::yes) or lstat(2) (no). Throws PosixError.
struct stat fileStatus(const std::filesystem::path& path, FollowLinks follow);
// The same; none when the item cannot be examined (gone, not reachable).
std::optional<struct stat> tryFileStatus(const std::filesystem::path& path, FollowLinks follow);

// When the item was made (statx birth time) where the file system keeps
// that, else when its contents last changed; a link itself, not followed.
// None when it cannot be examined.
std::optional<timespec> creationTime(const std::filesystem::path& path);

// Whether this process may run the file (access(2) with X_OK).
bool isExecutable(const std::filesystem::path& path);

// mkdir(2) with mode (less the umask): true when made, false when something
// already is at path (whatever it is). Throws PosixError for other failures.
bool makeFolder(const std::filesystem::path& path, mode_t mode);

// chmod(2): the mode of the item, or of a link's target. Throws PosixError.
void setMode(const std::filesystem::path& path, mode_t mode);

} // namespace platform::posix
