#include "WexFoundation/Logging/DiskLogFile.hpp"

#include "platform/paths/Paths.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace WexFoundation {

namespace fs = std::filesystem;

DiskLogFile::DiskLogFile(LogsFolder logsFolder, std::string directoryName, std::string fileName,
                         platform::log::Logger internalLogger)
    : logsFolder_(std::move(logsFolder)),
      directoryName_(std::move(directoryName)),
      fileName_(std::move(fileName)),
      internalLogger_(std::move(internalLogger)) {}

DiskLogFile::~DiskLogFile() { closeFile(); }

fs::path DiskLogFile::privateTemporaryPath() {
    return platform::paths::temporaryDirectory() / ("wexlo-" + std::to_string(::geteuid()));
}

std::optional<fs::path> DiskLogFile::privateTemporaryFolder(std::string* failure) {
    const fs::path folder = privateTemporaryPath();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (failure) *failure = folder.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Whoever made the folder (it may be in a shared /tmp), it must be ours
    // alone: a real folder, not a link, of this user, writable by no one else.
    struct stat info {};
    std::string problem;
    if (::lstat(folder.c_str(), &info) != 0) {
        problem = std::strerror(errno);
    } else if (!S_ISDIR(info.st_mode)) {
        problem = "it is not a folder";
    } else if (info.st_uid != ::geteuid()) {
        problem = "it belongs to user " + std::to_string(info.st_uid);
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        problem = "others may write to it";
    }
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

bool DiskLogFile::openFile() {
    fd_.reset(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd_) return false;
    if (fragmentIn_) {
        struct stat opened {};
        if (::fstat(fd_.get(), &opened) != 0 || opened.st_dev != fragmentIn_->device || opened.st_ino != fragmentIn_->inode) {
            fragmentIn_.reset(); // another file: the fragment is not in it
        }
    }
    return true;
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
        struct stat onDisk {};
        if (::stat(path_.c_str(), &onDisk) != 0 || ::fstat(fd_.get(), &held) != 0 || onDisk.st_ino != held.st_ino ||
            onDisk.st_dev != held.st_dev) {
            closeFile();
        }
    }
    if (!fd_) {
        // The folder itself may be gone: find or create it again, once.
        if (!openFile() && !(choosePath(logs) && openFile())) {
            internalLogger_.error("Failed to write event to log file: Failed to create event log file at " +
                                  path_.string() + ": " + std::strerror(errno));
            usePath({}, false);
            return;
        }
        if (::fstat(fd_.get(), &held) != 0) held.st_size = 0;
    }

    if (held.st_size > maxFileSize) {
        internalLogger_.notice("Purging log file: reached size limit");
        if (::ftruncate(fd_.get(), 0) != 0) {
            internalLogger_.error(std::string("Failed to write event to log file: truncation failed: ") +
                                  std::strerror(errno));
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
        iovec parts[2];
        int count = 0;
        if (done < prefix.size()) parts[count++] = {const_cast<char*>(prefix.data()) + done, prefix.size() - done};
        const std::size_t fromLines = done > prefix.size() ? done - prefix.size() : 0;
        parts[count++] = {const_cast<char*>(lines.data()) + fromLines, lines.size() - fromLines};
        const ssize_t written = ::writev(fd_.get(), parts, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
            if (done > prefix.size() && lines[done - prefix.size() - 1] != '\n') {
                // Part of a line went in: end it now, or before the next batch.
                struct stat file {};
                if (::write(fd_.get(), "\n", 1) != 1 && ::fstat(fd_.get(), &file) == 0) {
                    fragmentIn_ = FileIdentity{file.st_dev, file.st_ino};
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
        done += static_cast<std::size_t>(written);
    }
    fragmentIn_.reset();
    return true;
}

} // namespace WexFoundation
