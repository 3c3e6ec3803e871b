/*
 * Streams a folder tree into one gzip-compressed cpio file, holding one chunk of file content in
 * memory at a time. pack() walks the tree once: a regular file is opened and judged by refusal(),
 * then gets a header and its bytes, or a line in the summary, which leftOutNote() turns into the
 * last entry. The remaining content allowance and the stop flag steer the walk. PartialOutput
 * deletes the output on every exit before the archive has closed without error.
 */
#include "feedback-core/Diagnosis/LogArchive.hpp"

#include "platform/posix/CurrentProcess.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/FileSystem.hpp"
#include "platform/posix/PosixError.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace TellkitCore {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

// Owns the libarchive write handle. Freeing it also closes an archive still open, which may write
// to the descriptor, so the descriptor must outlive this object.
struct Writer {
    archive* handle = archive_write_new();
    ~Writer() { archive_write_free(handle); }
    [[noreturn]] void fail(const std::string& what) const {
        const char* detail = archive_error_string(handle);
        throw std::runtime_error(what + (detail ? std::string(": ") + detail : std::string()));
    }
};

struct Entry {
    archive_entry* handle = archive_entry_new();
    ~Entry() { archive_entry_free(handle); }
};

// Removes the output unless the packing got to its end.
struct PartialOutput {
    const std::filesystem::path& path;
    bool complete = false;
    ~PartialOutput() {
        if (complete) return;
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

// Why an opened regular file stays out of the archive; empty when it goes in.
std::string refusal(const struct stat& info, std::uint64_t room) {
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    // A second link may lead to a file that was never a log (a hard link to a key).
    if (info.st_nlink != 1) return "has " + std::to_string(info.st_nlink) + " links";
    if (info.st_uid != platform::posix::effectiveUserID()) return "belongs to another user";
    // A file of exactly the remaining room still goes in: with 1000 bytes left, 1000 pass and
    // leave 0, after which only empty files fit. A refused file uses no room, so a smaller one
    // later may still be packed.
    if (static_cast<std::uint64_t>(info.st_size) > room) {
        return std::to_string(info.st_size) + " bytes would pass the archive's limit";
    }
    return {};
}

constexpr std::size_t kNoteLines = 100;

std::string leftOutNote(const std::vector<std::string>& leftOut) {
    std::string text = "Left out of this archive:\n";
    // With 103 items the note lists the first 100 and ends in "and 3 more"; with 100 or fewer that
    // last line is absent.
    for (std::size_t i = 0; i < std::min(leftOut.size(), kNoteLines); ++i) text += leftOut[i] + "\n";
    if (leftOut.size() > kNoteLines) text += "and " + std::to_string(leftOut.size() - kNoteLines) + " more\n";
    return text;
}

} // namespace

LogArchive::Summary LogArchive::pack(const std::filesystem::path& folder, const std::filesystem::path& output,
                                     const std::atomic<bool>& stop, const Limits& limits) {
    platform::posix::FileDescriptor file;
    try {
        file = platform::posix::FileDescriptor::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    } catch (const platform::posix::PosixError& failure) {
        throw std::system_error(failure.code(), std::generic_category(), "cannot create " + output.string());
    }
    // Made only after the open succeeded, so a failed open deletes nothing. Declared before the
    // writer, it is destroyed after it: the writer is freed first, then the path is removed.
    PartialOutput partial{output};
    try {
        file.setMode(0600); // an existing file keeps its mode through O_CREAT
    } catch (const platform::posix::PosixError&) {
    }

    Writer writer;
    if (archive_write_set_format_cpio(writer.handle) != ARCHIVE_OK ||
        archive_write_add_filter_gzip(writer.handle) != ARCHIVE_OK ||
        archive_write_open_fd(writer.handle, file.get()) != ARCHIVE_OK) {
        writer.fail("cannot start the archive");
    }

    Summary summary;
    std::uint64_t room = limits.maximumContentBytes;
    std::vector<char> buffer(kChunk);
    std::error_code error;
    // A listing error ends the loop here and is thrown after it, so a half-listed folder does not
    // pass for a whole one.
    for (std::filesystem::recursive_directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        if (stop) throw std::runtime_error("stopped");
        const auto& path = entries->path();
        if (path == output) continue;  // an archive written into the packed folder
        const std::string name = path.lexically_relative(folder).string();
        const auto listed = platform::posix::tryFileStatus(path, platform::posix::FollowLinks::no);
        if (!listed) continue;  // gone since it was listed
        struct stat info = *listed;

        platform::posix::FileDescriptor source;
        if (!S_ISDIR(info.st_mode)) {
            std::string reason = S_ISLNK(info.st_mode) ? "a link" : S_ISREG(info.st_mode) ? "" : "not a regular file";
            if (reason.empty()) {
                // The checks read the opened file, so a file swapped in after the listing is judged itself.
                try {
                    // O_NONBLOCK keeps the open from hanging if the path has meanwhile become a
                    // FIFO with no writer.
                    source = platform::posix::FileDescriptor::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
                    info = source.status();
                    reason = refusal(info, room);
                } catch (const platform::posix::PosixError&) {
                    reason = "unreadable";
                }
            }
            if (!reason.empty()) {
                summary.leftOut.push_back(name + ": " + reason);
                continue;
            }
            // The full stated size is taken off up front, because the entry will hold that many
            // bytes even if the file shrinks.
            room -= static_cast<std::uint64_t>(info.st_size);
        }
        Entry entry;
        archive_entry_copy_pathname(entry.handle, name.c_str());
        archive_entry_copy_stat(entry.handle, &info);
        if (archive_write_header(writer.handle, entry.handle) != ARCHIVE_OK) writer.fail("cannot write " + path.string());
        if (!source) continue;

        // The size written in the header is what the entry gets, even if the file changes meanwhile.
        std::uint64_t left = static_cast<std::uint64_t>(info.st_size);
        while (left > 0) {
            if (stop) throw std::runtime_error("stopped");
            std::size_t count = 0;
            try {
                // Asking for at most `left` keeps a file that grew from overrunning its header.
                // When each read fills its request, 600000 bytes arrive as 262144, 262144 and
                // 75712.
                count = source.readSome(std::span(buffer.data(), std::min<std::uint64_t>(buffer.size(), left)));
            } catch (const platform::posix::PosixError&) {
                count = 0; // unreadable now: as if shrunk
            }
            if (count == 0) {
                // Shrunk meanwhile: the entry is filled with zeros to its stated size.
                std::fill(buffer.begin(), buffer.end(), '\0');
                // For a stated 10 bytes of which 6 could be read, 4 zeros follow; `summary.bytes`
                // grows by 6, while `room` has lost 10.
                while (left > 0) {
                    const auto fill = std::min<std::uint64_t>(buffer.size(), left);
                    if (archive_write_data(writer.handle, buffer.data(), fill) < 0) writer.fail("cannot write " + path.string());
                    left -= fill;
                }
                break;
            }
            if (archive_write_data(writer.handle, buffer.data(), count) < 0) {
                writer.fail("cannot write " + path.string());
            }
            left -= static_cast<std::uint64_t>(count);
            summary.bytes += static_cast<std::uint64_t>(count);
        }
        ++summary.files;
    }
    if (error) throw std::system_error(error, "cannot list " + folder.string());
    if (!summary.leftOut.empty()) {
        const std::string note = leftOutNote(summary.leftOut);
        Entry entry;
        // This entry has no file behind it, so its type, mode, size and time are set by hand; the
        // size must equal the bytes written below. It counts in neither `room` nor the summary.
        archive_entry_copy_pathname(entry.handle, leftOutNoteName);
        archive_entry_set_filetype(entry.handle, AE_IFREG);
        archive_entry_set_perm(entry.handle, 0600);
        archive_entry_set_size(entry.handle, static_cast<la_int64_t>(note.size()));
        archive_entry_set_mtime(entry.handle, ::time(nullptr), 0);
        if (archive_write_header(writer.handle, entry.handle) != ARCHIVE_OK ||
            archive_write_data(writer.handle, note.data(), note.size()) < 0) {
            writer.fail("cannot write the note of what was left out");
        }
    }
    // Closing writes the end of the archive and what the gzip filter still holds, so a full disk
    // may show only here. The destructor would drop that error, hence the explicit close before
    // `complete` is set.
    if (archive_write_close(writer.handle) != ARCHIVE_OK) writer.fail("cannot finish the archive");
    partial.complete = true;
    return summary;
}

} // namespace TellkitCore
