#include "feedback-core/Diagnosis/LogArchive.hpp"

#include "platform/posix/FileDescriptor.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace TellkitCore {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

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

} // namespace

LogArchive::Summary LogArchive::pack(const std::filesystem::path& folder, const std::filesystem::path& output,
                                     const std::atomic<bool>& stop) {
    platform::posix::FileDescriptor file(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) throw std::system_error(errno, std::generic_category(), "cannot create " + output.string());
    PartialOutput partial{output};
    ::fchmod(file.get(), 0600);

    Writer writer;
    if (archive_write_set_format_cpio(writer.handle) != ARCHIVE_OK ||
        archive_write_add_filter_gzip(writer.handle) != ARCHIVE_OK ||
        archive_write_open_fd(writer.handle, file.get()) != ARCHIVE_OK) {
        writer.fail("cannot start the archive");
    }

    Summary summary;
    std::vector<char> buffer(kChunk);
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        if (stop) throw std::runtime_error("stopped");
        const auto& path = entries->path();
        if (path == output) continue;  // an archive written into the packed folder
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) continue;

        platform::posix::FileDescriptor source;
        if (S_ISREG(info.st_mode)) {
            source.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            // Gone or unreadable since it was listed: left out.
            if (!source || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        }
        Entry entry;
        archive_entry_copy_pathname(entry.handle, path.lexically_relative(folder).c_str());
        archive_entry_copy_stat(entry.handle, &info);
        if (archive_write_header(writer.handle, entry.handle) != ARCHIVE_OK) writer.fail("cannot write " + path.string());
        if (!source) continue;

        // The size written in the header is what the entry gets, even if the file changes meanwhile.
        std::uint64_t left = static_cast<std::uint64_t>(info.st_size);
        while (left > 0) {
            if (stop) throw std::runtime_error("stopped");
            const auto count = ::read(source.get(), buffer.data(), std::min<std::uint64_t>(buffer.size(), left));
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {
                // Shrunk meanwhile: the entry is filled with zeros to its stated size.
                std::fill(buffer.begin(), buffer.end(), '\0');
                while (left > 0) {
                    const auto fill = std::min<std::uint64_t>(buffer.size(), left);
                    if (archive_write_data(writer.handle, buffer.data(), fill) < 0) writer.fail("cannot write " + path.string());
                    left -= fill;
                }
                break;
            }
            if (archive_write_data(writer.handle, buffer.data(), static_cast<std::size_t>(count)) < 0) {
                writer.fail("cannot write " + path.string());
            }
            left -= static_cast<std::uint64_t>(count);
            summary.bytes += static_cast<std::uint64_t>(count);
        }
        ++summary.files;
    }
    if (error) throw std::system_error(error, "cannot list " + folder.string());
    if (archive_write_close(writer.handle) != ARCHIVE_OK) writer.fail("cannot finish the archive");
    partial.complete = true;
    return summary;
}

} // namespace TellkitCore
