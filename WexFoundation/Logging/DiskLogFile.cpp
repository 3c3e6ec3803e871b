#include "WexFoundation/Logging/DiskLogFile.hpp"

#include "platform/paths/Paths.hpp"
#include "platform/posix/CurrentProcess.hpp"
#include "platform/posix/FileSystem.hpp"
#include "platform/posix/PosixError.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace WexFoundation {

namespace fs = std::filesystem;

namespace {

// fstat(2) of an open file; none when it fails.
std::optional<struct stat> statusOf(const platform::posix::FileDescriptor& file) {
    try {
        return file.status();
    } catch (const platform::posix::PosixError&) {
        return std::nullopt;
    }
}

// Why a private folder is refused: empty when it is a real folder, not a
// link, of this user, writable by no one else.
std::string refusalOf(const struct stat& info) {
    if (!S_ISDIR(info.st_mode)) return "it is not a folder";
    if (info.st_uid != platform::posix::effectiveUserID()) return "it belongs to user " + std::to_string(info.st_uid);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write to it";
    return {};
}

} // namespace

DiskLogFile::DiskLogFile(LogsFolder logsFolder, std::string directoryName, std::string fileName,
                         platform::log::Logger internalLogger)
    : logsFolder_(std::move(logsFolder)),
      directoryName_(std::move(directoryName)),
      fileName_(std::move(fileName)),
      internalLogger_(std::move(internalLogger)) {}

DiskLogFile::~DiskLogFile() { closeFile(); }

fs::path DiskLogFile::privateTemporaryPath() {
    return platform::paths::temporaryDirectory() / ("wexlo-" + std::to_string(platform::posix::effectiveUserID()));
}

std::optional<fs::path> DiskLogFile::privateTemporaryFolder(std::string* failure) {
    const fs::path folder = privateTemporaryPath();
    try {
        platform::posix::makeFolder(folder, 0700);
    } catch (const platform::posix::PosixError& error) {
        if (failure) *failure = folder.string() + ": " + std::strerror(error.code());
        return std::nullopt;
    }
    // Whoever made the folder (it may be in a shared /tmp), it must be ours alone.
    struct stat info {};
    std::string problem;
    try {
        info = platform::posix::fileStatus(folder, platform::posix::FollowLinks::no);
    } catch (const platform::posix::PosixError& error) {
        problem = std::strerror(error.code());
    }
    if (problem.empty()) problem = refusalOf(info);
    if (problem.empty()) return folder;
    if (failure) *failure = folder.string() + " is refused: " + problem;
    return std::nullopt;
}

bool DiskLogFile::choosePath(const std::optional<fs::path>& logs) {
    std::string failure = "there is no app group container";
    if (logs) {
        const fs::path folder = *logs / directoryName_;
        std::error_code error;
        if (fs::is_directory(folder, error) || platform::paths::ensureDirectory(folder, &failure)) {
            usePath(folder / fileName_, false);
            return true;
        }
        failure = folder.string() + ": " + failure;
    }
    if (!inFallback_) internalLogger_.fault("Failed to create log output directory: " + failure);
    std::string fallbackFailure;
    if (const auto temporary = privateTemporaryFolder(&fallbackFailure)) {
        const fs::path folder = *temporary / "Logs" / directoryName_;
        if (platform::paths::ensureDirectory(folder, &fallbackFailure)) {
            usePath(folder / fileName_, true);
            return true;
        }
    }
    internalLogger_.error("No folder for the log file " + fileName_ + ": " + fallbackFailure);
    usePath({}, false);
    return false;
}

void DiskLogFile::usePath(fs::path path, bool fallback) {
    if (path != path_) closeFile();
    path_ = std::move(path);
    inFallback_ = fallback;
}

int DiskLogFile::openFile() {
    fd_.reset();
    try {
        fd_ = platform::posix::FileDescriptor::open(path_, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
    } catch (const platform::posix::PosixError& error) {
        return error.code();
    }
    if (fragmentIn_) {
        const auto opened = statusOf(fd_);
        if (!opened || opened->st_dev != fragmentIn_->device || opened->st_ino != fragmentIn_->inode) {
            fragmentIn_.reset(); // another file: the fragment is not in it
        }
    }
    return 0;
}

void DiskLogFile::closeFile() {
    fd_.reset();
}

void DiskLogFile::append(std::string_view lines, std::int64_t maxFileSize) {
    if (lines.empty()) return;
    // The folder is found again when it may have changed: after a failure,
    // while in the fallback folder (the real one is tried again), or when
    // the logs folder moved (a new WEXLO_HOME).
    const auto logs = logsFolder_();
    const bool moved = logs && path_.parent_path() != *logs / directoryName_;
    if ((path_.empty() || inFallback_ || moved) && !choosePath(logs)) return;

    // A file that was removed or replaced since it was opened is opened
    // anew, so that lines never go to a file nobody can read.
    struct stat held {};
    if (fd_) {
        const auto onDisk = platform::posix::tryFileStatus(path_, platform::posix::FollowLinks::yes);
        const auto open = statusOf(fd_);
        if (!onDisk || !open || onDisk->st_ino != open->st_ino || onDisk->st_dev != open->st_dev) {
            closeFile();
        } else {
            held = *open;
        }
    }
    if (!fd_) {
        // The folder itself may be gone: find or create it again, once.
        int error = openFile();
        if (error != 0 && choosePath(logs)) error = openFile();
        if (error != 0) {
            internalLogger_.error("Failed to write event to log file: Failed to create event log file at " +
                                  path_.string() + ": " + std::strerror(error));
            usePath({}, false);
            return;
        }
        const auto opened = statusOf(fd_);
        held.st_size = opened ? opened->st_size : 0;
    }

    if (held.st_size > maxFileSize) {
        internalLogger_.notice("Purging log file: reached size limit");
        try {
            fd_.truncate(0);
        } catch (const platform::posix::PosixError& error) {
            internalLogger_.error(std::string("Failed to write event to log file: truncation failed: ") +
                                  std::strerror(error.code()));
            usePath({}, false);
            return;
        }
        fragmentIn_.reset();
    }
    if (!writeAll(lines)) usePath({}, false);
}

bool DiskLogFile::writeAll(std::string_view lines) {
    const std::string_view prefix = fragmentIn_ ? "\n" : "";
    const std::size_t total = prefix.size() + lines.size();
    std::size_t done = 0;
    while (done < total) {
        std::string_view parts[2];
        std::size_t count = 0;
        if (done < prefix.size()) parts[count++] = prefix.substr(done);
        const std::size_t fromLines = done > prefix.size() ? done - prefix.size() : 0;
        parts[count++] = lines.substr(fromLines);
        std::size_t written = 0;
        int error = EIO; // nothing written and no error: as the kernel would say
        try {
            written = fd_.writeSome(std::span(parts, count));
        } catch (const platform::posix::PosixError& failure) {
            error = failure.code();
        }
        if (written == 0) {
            if (done > prefix.size() && lines[done - prefix.size() - 1] != '\n') {
                // Part of a line went in: end it now, or before the next batch.
                const std::string_view lineBreak[] = {"\n"};
                std::size_t ended = 0;
                try {
                    ended = fd_.writeSome(lineBreak);
                } catch (const platform::posix::PosixError&) {
                }
                const auto file = ended == 1 ? std::nullopt : statusOf(fd_);
                if (file) {
                    fragmentIn_ = FileIdentity{file->st_dev, file->st_ino};
                } else {
                    fragmentIn_.reset();
                }
            } else if (done == prefix.size() && !prefix.empty()) {
                fragmentIn_.reset(); // the line break went in, nothing after it
            }
            internalLogger_.error(std::string("Failed to write event to log file: write failed: ") +
                                  std::strerror(error));
            return false;
        }
        done += written;
    }
    fragmentIn_.reset();
    return true;
}

} // namespace WexFoundation
