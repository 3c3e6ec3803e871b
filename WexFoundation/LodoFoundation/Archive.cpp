/*
 * Packs a file or folder into one compressed and optionally encrypted stream, and unpacks such a
 * stream to a file, a folder or memory. Bytes are pulled from a source and pushed to a sink, with
 * a StreamWriter or StreamReader between them; for folders, libarchive adds the tar layer and
 * reaches those streams through C callbacks. Results are prepared under temporary names and moved
 * into place last. During extraction an OutputBudget is told of the bytes read and the bytes
 * produced. Setup failures have their own ArchiveError cases, while failures in the main work pass
 * through processing().
 */
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/LodoFoundation/Archive.hpp"

#include "WexFoundation/LodoFoundation/ArchiveEntries.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/LodoFoundation/ArchiveStreams.hpp"
#include "WexFoundation/LodoFoundation/Path.hpp"
#include "WexFoundation/LodoFoundation/SystemError.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

#include "platform/posix/AtomicFile.hpp"
#include "platform/posix/MoveItem.hpp"
#include "platform/posix/PosixError.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace LodoFoundation::Archive {

namespace {

using detail::StreamReader;
using platform::posix::AtomicFile;
using platform::posix::FileDescriptor;
using platform::posix::PosixError;
using detail::StreamWriter;
using Case = ArchiveError::Case;

// 64 KiB, used for plain copies, for file data going into an archive and for the buffer libarchive
// reads from.
constexpr std::size_t kCopyBufferSize = 1u << 16;

// Runs body; any failure that is not already an ArchiveError becomes
// `process` carrying it.
template <typename Body>
auto processing(Body&& body) {
    try {
        return body();
    } catch (const ArchiveError&) {
        // Rethrown as it is, so that a specific case is not buried inside a general process error.
        throw;
    } catch (...) {
        throw ArchiveError::process(std::current_exception());
    }
}

std::optional<std::string> localPath(std::string_view url) {
    // Gives nothing when the URL has no path form; the callers choose the error that fits.
    const auto path = Path::fromURL(url);
    if (!path) return std::nullopt;
    return path->string();
}

class InputFile {
public:
    explicit InputFile(std::string_view url) {
        const auto path = localPath(url);
        if (!path) throw ArchiveError(Case::readStreamInit);
        path_ = *path;
        try {
            // Failing to open is reported as readStreamInit without the system's code; later read
            // errors keep code and path.
            file_ = FileDescriptor::open(path_, O_RDONLY);
        } catch (const PosixError&) {
            throw ArchiveError(Case::readStreamInit);
        }
    }

    platform::compression::Source source() {
        // The lambda holds this, so the InputFile must stay in place and outlive the reader that
        // pulls from it.
        return [this](std::span<std::uint8_t> buffer) -> std::size_t {
            try {
                return file_.readSome(std::span(reinterpret_cast<char*>(buffer.data()), buffer.size()));
            } catch (const PosixError& error) {
                throw systemError(error.code(), "Reading", path_);
            }
        };
    }

private:
    std::string path_;
    FileDescriptor file_;
};

// A destination written under a temporary name beside it (an AtomicFile)
// and renamed into place by commit(); without commit() the temporary file
// is removed.
class OutputFile {
public:
    OutputFile(std::string_view url, mode_t mode) : file_(create(url, mode)) {}

    platform::compression::Sink sink() {
        // Holds this as well: the OutputFile has to be declared before the writer that uses the
        // sink, so that it is destroyed after it.
        return [this](platform::compression::ByteView bytes) {
            try {
                file_.write(bytes);
            } catch (const PosixError& error) {
                throw systemError(error.code(), "Writing", file_.target().string());
            }
        };
    }

    void commit() {
        try {
            file_.commit();
        } catch (const PosixError& error) {
            throw systemError(error.code(), "Renaming to", file_.target().string());
        }
    }

private:
    static AtomicFile create(std::string_view url, mode_t mode) {
        const auto path = localPath(url);
        std::error_code error;
        // A folder is refused at once, since the final rename could not replace it with a file.
        // The error_code overload makes a path that does not exist yet count as no folder instead
        // of throwing.
        if (!path || fs::is_directory(*path, error)) throw ArchiveError(Case::writeStreamInit);
        try {
            return AtomicFile::create(*path, mode);
        } catch (const PosixError&) {
            throw ArchiveError(Case::writeStreamInit);
        }
    }

    AtomicFile file_;
};

void copyAll(const platform::compression::Source& from, const std::function<void(platform::compression::ByteView)>& to) {
    // A count of zero ends the copy. The buffer is reused, so the receiver must be done with the
    // bytes when its call returns.
    std::vector<std::uint8_t> buffer(kCopyBufferSize);
    while (const std::size_t count = from(buffer)) to(platform::compression::ByteView(buffer.data(), count));
}

std::string archiveFailure(archive* handle, const char* what) {
    // libarchive returns null here when it has recorded no error text.
    const char* text = archive_error_string(handle);
    return std::string(what) + ": " + (text ? text : "unknown error");
}

// Passes libarchive's callbacks to our streams; a failure inside a callback
// is kept and rethrown, so callers see the stream's own error rather than
// libarchive's summary of it.
struct CallbackContext {
    StreamWriter* writer = nullptr;
    StreamReader* reader = nullptr;
    std::vector<std::uint8_t> buffer;
    std::exception_ptr failure;

    [[noreturn]] void fail(archive* handle, const char* what) {
        // The kept exception goes first because it is the cause; libarchive's text is used only
        // when no callback failed.
        if (failure) throw ArchiveError::process(failure);
        throw ArchiveError::process(std::make_exception_ptr(TextError(archiveFailure(handle, what))));
    }
};

la_ssize_t writeCallback(archive* handle, void* context, const void* data, size_t length) {
    auto* callback = static_cast<CallbackContext*>(context);
    try {
        callback->writer->write(platform::compression::ByteView(static_cast<const std::uint8_t*>(data), length));
        // Reports the full length because write() either returns or throws; a smaller count would
        // make libarchive send the remainder again.
        return static_cast<la_ssize_t>(length);
    } catch (...) {
        // An exception must not pass through libarchive's C code, so it is stored here and -1
        // stops the operation.
        callback->failure = std::current_exception();
        archive_set_error(handle, EIO, "write failed");
        return -1;
    }
}

la_ssize_t readCallback(archive* handle, void* context, const void** data) {
    auto* callback = static_cast<CallbackContext*>(context);
    try {
        // The data stays in the context's buffer because libarchive goes on using it after this
        // returns, until the next read. A count of zero means end of input to libarchive, so the
        // buffer must have been given a size beforehand.
        const std::size_t count = callback->reader->read(callback->buffer);
        *data = callback->buffer.data();
        return static_cast<la_ssize_t>(count);
    } catch (...) {
        callback->failure = std::current_exception();
        archive_set_error(handle, EIO, "read failed");
        return -1;
    }
}

struct ArchiveHandle {
    archive* handle;
    int (*release)(archive*);
    ~ArchiveHandle() {
        // The handle may be null: the owner is built before the result of the libarchive
        // constructor is checked.
        if (handle) release(handle);
    }
};

// --- Writing a folder archive.

void writeFolder(const fs::path& folder, StreamWriter& writer) {
    // Declared before the encoder so that it is destroyed after it: freeing an encoder that is
    // still open may write its remaining bytes through writeCallback.
    CallbackContext context;
    context.writer = &writer;
    ArchiveHandle encoder{archive_write_new(), archive_write_free};
    // Restricted pax adds extended headers only where an entry needs them. A last block size of 1
    // turns off padding of the final block.
    if (!encoder.handle || archive_write_set_format_pax_restricted(encoder.handle) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(encoder.handle, 1) != ARCHIVE_OK ||
        archive_write_open2(encoder.handle, &context, nullptr, writeCallback, nullptr, nullptr) != ARCHIVE_OK) {
        throw ArchiveError(Case::encodeStreamInit);
    }
    ArchiveHandle disk{archive_read_disk_new(), archive_read_free};
    // Hybrid mode follows a link given as the folder itself but stores links found inside as
    // links. Owner and group names are looked up; extended attributes and ACLs are left out.
    if (!disk.handle || archive_read_disk_set_symlink_hybrid(disk.handle) != ARCHIVE_OK ||
        archive_read_disk_set_standard_lookup(disk.handle) != ARCHIVE_OK ||
        archive_read_disk_set_behavior(disk.handle, ARCHIVE_READDISK_NO_XATTR | ARCHIVE_READDISK_NO_ACL) !=
            ARCHIVE_OK) {
        throw ArchiveError(Case::keySetInit);
    }
    const std::string base = folder.string();
    // Entries are stored relative to the folder's parent: with base /home/a/Docs, the file
    // /home/a/Docs/x.txt becomes Docs/x.txt.
    const std::string top = folder.filename().string();
    if (archive_read_disk_open(disk.handle, base.c_str()) != ARCHIVE_OK) context.fail(disk.handle, "Opening folder");

    std::vector<char> buffer(kCopyBufferSize);
    for (;;) {
        archive_entry* entry = archive_entry_new();
        const int status = archive_read_next_header2(disk.handle, entry);
        // Frees the entry on every way out of the iteration: the break, a throw or the normal end.
        struct EntryFree {
            archive_entry* e;
            ~EntryFree() { archive_entry_free(e); }
        } freeEntry{entry};
        if (status == ARCHIVE_EOF) break;
        // libarchive's failure codes lie below ARCHIVE_WARN, so warnings are tolerated and the
        // walk continues.
        if (status < ARCHIVE_WARN) context.fail(disk.handle, "Reading folder");
        // Without this call the walk would not enter folders and the archive would hold only the
        // top entry.
        archive_read_disk_descend(disk.handle);

        const std::string source = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        // The prefix has to be confirmed before it is cut off; a shorter path would also make
        // substr throw.
        if (source.compare(0, base.size(), base) != 0) context.fail(disk.handle, "Unexpected folder entry");
        archive_entry_copy_pathname(entry, (top + source.substr(base.size())).c_str());

        if (archive_write_header(encoder.handle, entry) < ARCHIVE_WARN) context.fail(encoder.handle, "Writing entry");
        if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size(entry) > 0) {
            for (;;) {
                const la_ssize_t count = archive_read_data(disk.handle, buffer.data(), buffer.size());
                if (count < 0) context.fail(disk.handle, "Reading file");
                if (count == 0) break;
                if (archive_write_data(encoder.handle, buffer.data(), static_cast<size_t>(count)) < 0) {
                    context.fail(encoder.handle, "Writing file");
                }
            }
        }
    }
    // Closing writes the end-of-archive marker and the remaining data. It is done here because the
    // handle's destructor ignores the result.
    if (archive_write_close(encoder.handle) != ARCHIVE_OK) context.fail(encoder.handle, "Finishing archive");
}

// --- Extracting a folder archive.

// Moves an extracted item into place: folders merge with existing folders,
// anything else replaces what is there (never following a link).
void moveIntoPlace(const fs::path& from, const fs::path& to) {
    // symlink_status looks at the link itself, so a link to a folder is replaced instead of having
    // items merged into its target.
    const auto fromStatus = fs::symlink_status(from);
    const auto toStatus = fs::symlink_status(to);
    if (fs::is_directory(fromStatus) && fs::is_directory(toStatus)) {
        for (const auto& child : fs::directory_iterator(from)) moveIntoPlace(child.path(), to / child.path().filename());
        // Set after the children have moved, since a folder without write permission could not
        // take them in.
        fs::permissions(to, fromStatus.permissions());
        fs::remove(from);
        return;
    }
    // rename() cannot put a file over a folder or a folder over a file, so in both mixed cases the
    // old item goes first. A file over a file is left to rename, which replaces it in one step.
    if (fs::is_directory(toStatus) || (fs::exists(toStatus) && fs::is_directory(fromStatus))) fs::remove_all(to);
    fs::rename(from, to);
}

struct TemporaryFolder {
    fs::path path;
    ~TemporaryFolder() {
        std::error_code error;
        // An empty path means that no folder was made. The error_code overload keeps the
        // destructor from throwing.
        if (!path.empty()) fs::remove_all(path, error);
    }
};

} // namespace

void compress(std::string_view source, std::string_view destination, CompressionAlgorithm algorithm,
              const std::optional<SymmetricKey>& encryptionKey) {
    const auto path = localPath(source);
    if (!path) throw ArchiveError(Case::remoteURLNotSupported);
    std::error_code error;
    if (!fs::exists(*path, error)) throw ArchiveError::fileNotFound(*path);
    // Follows links, so a link to a folder is packed as a folder.
    if (fs::is_directory(*path, error)) {
        compressDirectory(source, destination, algorithm, encryptionKey);
    } else {
        compressFile(source, destination, algorithm, encryptionKey);
    }
}

void compressFile(std::string_view source, std::string_view destination, CompressionAlgorithm algorithm,
                  const std::optional<SymmetricKey>& encryptionKey) {
    // Opened before the output is created, so a source that cannot be read leaves no temporary
    // file behind.
    InputFile input(source);
    OutputFile output(destination, 0644);
    auto writer = detail::makeWriter(algorithm, encryptionKey, output.sink());
    processing([&] {
        copyAll(input.source(), [&](platform::compression::ByteView bytes) { writer->write(bytes); });
        // finish() comes before commit(), so the stream is complete when the file gets its final
        // name. A throw from either step leaves the destination untouched.
        writer->finish();
        output.commit();
    });
}

void compressDirectory(std::string_view source, std::string_view destination, CompressionAlgorithm algorithm,
                       const std::optional<SymmetricKey>& encryptionKey) {
    OutputFile output(destination, 0644);
    auto writer = detail::makeWriter(algorithm, encryptionKey, output.sink());
    // A trailing slash leaves no file name, so /a/Docs/ is reduced to /a/Docs. The root folder and
    // a URL without a local path still have none afterwards and are refused, as the archive's top
    // entry needs a name.
    fs::path folder = fs::path(localPath(source).value_or("")).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    if (folder.filename().empty()) throw ArchiveError(Case::sourceDirectoryComponentNotFound);
    processing([&] {
        writeFolder(folder, *writer);
        writer->finish();
        output.commit();
    });
}

void extractFile(std::string_view source, std::string_view destination,
                 const std::optional<SymmetricKey>& encryptionKey, const ExtractionLimits& limits) {
    InputFile input(source);
    // Content from an encrypted archive is made readable by its owner only.
    OutputFile output(destination, encryptionKey ? 0600 : 0644);
    OutputBudget budget(limits);
    auto reader = detail::makeReader(budget.counting(input.source()), encryptionKey);
    processing([&] {
        const auto sink = output.sink();
        copyAll([&](std::span<std::uint8_t> buffer) { return reader->read(buffer); },
                [&](platform::compression::ByteView bytes) {
                    // The size is reported before the bytes are passed on, so a throw from the
                    // budget keeps them out of the file, and without commit() the part already
                    // written is removed.
                    budget.write(bytes.size());
                    sink(bytes);
                });
        output.commit();
    });
}

void extractDirectory(std::string_view source, std::string_view destination,
                      const std::optional<SymmetricKey>& encryptionKey, const ExtractionLimits& limits) {
    InputFile input(source);
    OutputBudget budget(limits);
    auto reader = detail::makeReader(budget.counting(input.source()), encryptionKey);
    CallbackContext context;
    context.reader = reader.get();
    // Must happen before the archive is opened, because opening already calls readCallback.
    context.buffer.resize(kCopyBufferSize);
    ArchiveHandle decoder{archive_read_new(), archive_read_free};
    // Only tar is enabled and no libarchive filter, as decompression and decryption have already
    // happened in the reader.
    if (!decoder.handle || archive_read_support_format_tar(decoder.handle) != ARCHIVE_OK ||
        archive_read_open2(decoder.handle, &context, nullptr, readCallback, nullptr, nullptr) != ARCHIVE_OK) {
        // Opening reads the first bytes: a damaged stream or a wrong key
        // shows here and is reported as such.
        if (context.failure) throw ArchiveError::process(context.failure);
        throw ArchiveError(Case::encodeStreamInit);
    }

    const fs::path target(localPath(destination).value_or(""));
    std::error_code error;
    // A link counts as present even if its target is missing, so no folder is created in its
    // place.
    if (!fs::exists(fs::symlink_status(target, error))) {
        fs::create_directories(target, error);
        if (error) {
            throw ArchiveError::outputDirectoryCreationFailed(
                std::make_exception_ptr(systemError(error.value(), "Creating folder", target.string())));
        }
    }
    TemporaryFolder staging;
    if (target.empty()) throw ArchiveError(Case::extractStreamInit);
    try {
        // Staging inside the target keeps both on one file system, which the renames at the end
        // rely on. The folder is removed on success and failure alike.
        staging.path = platform::posix::makeUniqueFolder(target / ".extract-");
    } catch (const platform::posix::PosixError&) {
        throw ArchiveError(Case::extractStreamInit);
    }
    // libarchive refuses to write through links anywhere in the path: give it
    // one without any.
    const fs::path root = fs::canonical(staging.path, error);
    if (error) throw ArchiveError(Case::extractStreamInit);

    processing([&] {
        // The order matters: everything is unpacked, then the links are checked, and only then
        // does anything move into the target. A failure in the first two steps leaves existing
        // items unchanged; one during the moves leaves the items already moved. The callback's
        // stored exception is handed over because reading continues inside this call.
        extractEntries(decoder.handle, root, {.ownerOnly = encryptionKey.has_value()}, budget, &context.failure);
        checkExtractedLinks(root);
        for (const auto& item : fs::directory_iterator(root)) {
            moveIntoPlace(item.path(), target / item.path().filename());
        }
    });
}

WexFoundation::Data extractArchive(const WexFoundation::Data& compressed,
                                   const std::optional<SymmetricKey>& encryptionKey, const ExtractionLimits& limits) {
    std::size_t offset = 0;
    OutputBudget budget(limits);
    auto reader = detail::makeReader(budget.counting([&](std::span<std::uint8_t> buffer) {
                                         // Never takes more than is left, and gives 0 at the end,
                                         // which marks the end of input. With requests of 65536
                                         // bytes, 100000 bytes arrive as 65536, 34464 and then 0.
                                         const std::size_t take = std::min(buffer.size(), compressed.size() - offset);
                                         // copy_n, unlike memcpy, is defined for the null pointer of empty input.
                                         std::copy_n(compressed.begin() + static_cast<std::ptrdiff_t>(offset), take,
                                                     buffer.begin());
                                         offset += take;
                                         return take;
                                     }),
                                     encryptionKey);
    return processing([&] {
        // Local to the body, so a failure part way discards what was unpacked and the caller gets
        // only the error.
        WexFoundation::Data out;
        copyAll([&](std::span<std::uint8_t> buffer) { return reader->read(buffer); },
                [&](platform::compression::ByteView bytes) {
                    budget.write(bytes.size());
                    out.insert(out.end(), bytes.begin(), bytes.end());
                });
        return out;
    });
}

} // namespace LodoFoundation::Archive
