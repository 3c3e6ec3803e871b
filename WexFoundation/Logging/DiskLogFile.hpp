#pragma once

// One log file of the process, as DiskLog's writer keeps it open: used only
// on the writer's queue, so it has no lock.
//
// - append() writes a batch of whole lines with one writev call (more only
//   when the kernel takes part of it). Once per batch it checks whether the
//   file was removed or replaced since it was opened, and opens it anew, and
//   empties it when it is larger than the cap.
// - The folder is <logs>/<subsystem>, created 0700. When it cannot be
//   created, lines go to the fallback folder below the user's private
//   temporary folder (see privateTemporaryFolder()); every later batch tries
//   the real folder again and returns to it as soon as it can be created.
// - A batch cut short (a full disk) may leave part of a line; the fragment is
//   ended with a line break at once or, when even that fails, before the
//   next batch, so that no later line is glued to it.
//
//   DiskLogFile file(logsFolder, "WexCore", "Scanner.log", internalLogger);
//   file.append("line one\nline two\n", 10'000'000);

#include "platform/log/Logger.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace WexFoundation {

class DiskLogFile {
public:
    // The folder that holds the subsystems' folders (<container>/Logs), read
    // at each attempt; nullopt when there is none.
    using LogsFolder = std::function<std::optional<std::filesystem::path>()>;

    DiskLogFile(LogsFolder logsFolder, std::string directoryName, std::string fileName,
                platform::log::Logger internalLogger);
    ~DiskLogFile();
    DiskLogFile(const DiskLogFile&) = delete;
    DiskLogFile& operator=(const DiskLogFile&) = delete;

    // Appends `lines` (whole lines, each ending in '\n'). Failures go to the
    // internal logger; the batch is then lost (in part when the disk filled).
    void append(std::string_view lines, std::int64_t maxFileSize);

    // Where the last batch went (empty before the first).
    const std::filesystem::path& currentPath() const { return path_; }

    // $TMPDIR/wexlo-<uid>: the user's private temporary folder, for any
    // fallback (the temporary folder may be shared, like /tmp). Nothing is
    // created.
    static std::filesystem::path privateTemporaryPath();
    // The same folder, created 0700 when missing; nullopt (with the
    // reason in `failure`) when it is not a folder of this user that no one
    // else may write to, which is then left alone.
    static std::optional<std::filesystem::path> privateTemporaryFolder(std::string* failure);

private:
    // The real folder below `logs`, else the fallback folder; false when
    // neither can be had.
    [[nodiscard]] bool choosePath(const std::optional<std::filesystem::path>& logs);
    // Closes the file when the path changes.
    void usePath(std::filesystem::path path, bool fallback);
    // Opens path_ for appending: 0, or the error's code (errno).
    [[nodiscard]] int openFile();
    void closeFile();
    // Writes the lines, after a line break when a fragment is open in this
    // file; false when the write failed (the file is then given up).
    [[nodiscard]] bool writeAll(std::string_view lines);

    struct FileIdentity {
        dev_t device;
        ino_t inode;
    };

    LogsFolder logsFolder_;
    std::string directoryName_;
    std::string fileName_;
    platform::log::Logger internalLogger_;
    std::filesystem::path path_;
    bool inFallback_ = false;
    platform::posix::FileDescriptor fd_;
    // The file that holds part of a line without its line break.
    std::optional<FileIdentity> fragmentIn_;
};

} // namespace WexFoundation
