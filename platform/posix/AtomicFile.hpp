#pragma once

// Replaces a file as a whole: readers see the old contents or the new ones,
// never a part, and a crash leaves one of the two in place.
//
// HOW: the contents go to a temporary file in the target's folder, named
// ".<target name>.<writer pid>.<random>.tmp"; commit() flushes it to disk,
// renames it over the target and flushes the folder, so that the rename
// itself survives a crash. A file that is never committed (an error, an
// exception, a writer that gives up) is removed when the AtomicFile ends.
//
// STALE TEMPORARIES: a writer killed between creating its temporary and the
// rename cannot remove it. Each new AtomicFile for a target therefore
// removes the target's temporaries whose writer process no longer exists,
// and those untouched for a day (a writer pid reused by a later process);
// temporaries of live writers stay.
//
// Not thread-safe; writers of one target in several threads or processes
// each use their own AtomicFile (and a FileLock when they must not race).
//
//   AtomicFile file = AtomicFile::create(path, 0600);
//   file.write(bytes);
//   file.commit();
//   // or, in one call:
//   AtomicFile::replace(path, bytes, 0600);

#include "platform/posix/FileDescriptor.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::posix {

class AtomicFile {
public:
    // Temporaries this old are removed even when their pid names a process.
    static constexpr std::chrono::hours kStaleAge{24};

    // Creates the temporary file for target with the given mode (the umask
    // does not narrow it), after removing the target's stale temporaries.
    // Throws PosixError.
    static AtomicFile create(const std::filesystem::path& target, mode_t mode = 0600);
    // create(), write(bytes), commit().
    static void replace(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, mode_t mode = 0600);

    // Removes the temporary file unless it was committed.
    ~AtomicFile();
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    // The temporary file, open for writing.
    const FileDescriptor& descriptor() const { return file_; }

    // Appends bytes to the temporary file. Throws PosixError.
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text);

    // Flushes, renames over the target and flushes the folder. Returns the
    // descriptor of the file now at the target (still open for writing).
    // Throws PosixError; the target is then unchanged and the temporary
    // removed. A failure to flush the folder after the rename is not
    // reported: the contents are in place.
    FileDescriptor commit();

    // Whether fileName is a temporary of target's name (of any writer).
    static bool isTemporaryOf(std::string_view fileName, std::string_view targetName);
    // Removes the stale temporaries of target (see above); returns how many.
    static std::size_t removeStaleTemporaries(const std::filesystem::path& target);

private:
    AtomicFile(std::filesystem::path target, std::filesystem::path temporary, FileDescriptor file)
        : target_(std::move(target)), temporary_(std::move(temporary)), file_(std::move(file)) {}

    std::filesystem::path target_;
    std::filesystem::path temporary_; // empty once committed or moved away
    FileDescriptor file_;
};

} // namespace platform::posix
