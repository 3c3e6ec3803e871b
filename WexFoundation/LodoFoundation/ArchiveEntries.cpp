#include "WexFoundation/LodoFoundation/ArchiveEntries.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace LodoFoundation::Archive {

void refuseArchive(const std::string& why) {
    throw ArchiveError::process(std::make_exception_ptr(TextError("Refusing archive: " + why + ".")));
}

namespace {

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

[[noreturn]] void refuse(const std::string& path, const char* why) {
    throw ArchiveError::process(
        std::make_exception_ptr(TextError("Refusing archive entry " + LodoFoundation::quoted(path) + ": " + why + ".")));
}

// The entry's path as normalised relative components; refuses absolute
// paths and "..". An empty result is the extraction root itself.
std::vector<std::string> entryComponents(const std::string& path, bool refuseLeadingDash) {
    if (path.empty()) refuse(path, "empty path");
    if (path.front() == '/') refuse(path, "absolute path");
    std::vector<std::string> components;
    for (const auto& part : fs::path(path)) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") refuse(path, "path leads out of the destination");
        if (refuseLeadingDash && name.front() == '-') refuse(path, "name begins with \"-\"");
        components.push_back(name);
    }
    return components;
}

std::string joined(const std::vector<std::string>& components) {
    std::string out;
    for (const auto& component : components) out += (out.empty() ? "" : "/") + component;
    return out;
}

void checkLinkTarget(const std::string& path, const std::vector<std::string>& entry, const std::string& target) {
    if (target.empty() || target.front() == '/') refuse(path, "link to an absolute path");
    std::vector<std::string> resolved(entry.begin(), entry.end() - 1);
    for (const auto& part : fs::path(target)) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (resolved.empty()) refuse(path, "link leads out of the destination");
            resolved.pop_back();
        } else {
            resolved.push_back(name);
        }
    }
}

bool isWithin(const fs::path& path, const fs::path& root) {
    const auto relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

struct DiskWriter {
    archive* handle;
    ~DiskWriter() {
        if (handle) archive_write_free(handle);
    }
};

} // namespace

platform::compression::Source OutputBudget::counting(platform::compression::Source source) {
    return [this, source = std::move(source)](std::span<std::uint8_t> buffer) {
        const std::size_t count = source(buffer);
        read_ += count;
        return count;
    };
}

void OutputBudget::reserve(std::uint64_t bytes) {
    reserved_ = saturatingAdd(reserved_, bytes);
    checkSize(reserved_);
}

void OutputBudget::write(std::uint64_t bytes) {
    written_ = saturatingAdd(written_, bytes);
    checkSize(std::max(written_, reserved_));
    const std::uint64_t allowed = saturatingAdd(limits_.ratioAllowance, saturatingMultiply(read_, limits_.maximumRatio));
    if (written_ > allowed) {
        refuseArchive("it expands more than " + std::to_string(limits_.maximumRatio) + " times (" +
                      std::to_string(written_) + " bytes from " + std::to_string(read_) + ")");
    }
}

void OutputBudget::checkSize(std::uint64_t total) const {
    if (total > limits_.maximumSize) {
        refuseArchive("its output exceeds the limit of " + std::to_string(limits_.maximumSize) + " bytes");
    }
}

void checkExtractedLinks(const fs::path& root) {
    // Links were checked one by one; this catches chains of links that only
    // lead out together.
    const fs::path canonicalRoot = fs::canonical(root);
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_symlink()) continue;
        std::error_code error;
        const auto resolved = fs::weakly_canonical(item.path().parent_path() / fs::read_symlink(item.path()), error);
        if (error || !isWithin(resolved, canonicalRoot)) {
            refuse(item.path().lexically_relative(root).string(), "link leads out of the destination");
        }
    }
}

void extractEntries(archive* decoder, const fs::path& root, const EntryRules& rules, OutputBudget& budget,
                    const std::exception_ptr* streamFailure) {
    const auto fail = [streamFailure](archive* handle, const char* what) {
        if (streamFailure && *streamFailure) throw ArchiveError::process(*streamFailure);
        const char* text = archive_error_string(handle);
        throw ArchiveError::process(
            std::make_exception_ptr(TextError(std::string(what) + ": " + (text ? text : "unknown error"))));
    };
    DiskWriter disk{archive_write_disk_new()};
    // Entries are checked and rewritten to absolute paths below the root
    // first; libarchive's own checks back that up (no writing through links,
    // no "..").
    const int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                      ARCHIVE_EXTRACT_SECURE_NODOTDOT;
    if (!disk.handle || archive_write_disk_set_options(disk.handle, flags) != ARCHIVE_OK) {
        throw ArchiveError(ArchiveError::Case::extractStreamInit);
    }
    std::set<std::string> files;
    std::uint64_t count = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(decoder, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) fail(decoder, "Reading archive");
        if (rules.maximumEntries != 0 && ++count > rules.maximumEntries) {
            refuseArchive("it holds more than " + std::to_string(rules.maximumEntries) + " entries");
        }

        const char* rawPath = archive_entry_pathname(entry);
        const std::string path = rawPath ? rawPath : "";
        const auto components = entryComponents(path, rules.refuseLeadingDash);
        const auto type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        const bool isLink = hardlink != nullptr;
        if (components.empty()) continue;
        if (!isLink && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            if (rules.refuseSpecialFiles) refuse(path, "not a file, folder or link");
            continue;
        }

        const std::string relative = joined(components);
        archive_entry_copy_pathname(entry, (root / relative).c_str());
        if (isLink) {
            const auto target = joined(entryComponents(hardlink, rules.refuseLeadingDash));
            if (!files.contains(target)) refuse(path, "hard link to an item that is not a file of the archive");
            archive_entry_copy_hardlink(entry, (root / target).c_str());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            checkLinkTarget(path, components, target ? target : "");
        }
        // Never set-id or sticky, never writable by group or others.
        const mode_t bits = archive_entry_perm(entry) & 0755;
        if (type == AE_IFDIR) {
            archive_entry_set_perm(entry, rules.ownerOnly ? 0700 : (bits | 0700));
        } else {
            archive_entry_set_perm(entry, rules.ownerOnly ? (bits & 0700) | 0600 : bits);
        }
        archive_entry_set_fflags(entry, 0, 0);
        archive_entry_xattr_clear(entry);
        archive_entry_acl_clear(entry);

        if (type == AE_IFREG && !isLink) {
            budget.reserve(static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry))));
        }
        if (archive_write_header(disk.handle, entry) < ARCHIVE_WARN) fail(disk.handle, "Extracting entry");
        if (type == AE_IFREG && !isLink) files.insert(relative);
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int read = archive_read_data_block(decoder, &block, &size, &offset);
            if (read == ARCHIVE_EOF) break;
            if (read < ARCHIVE_WARN) fail(decoder, "Reading archive");
            budget.write(size);
            if (archive_write_data_block(disk.handle, block, size, offset) < ARCHIVE_WARN) {
                fail(disk.handle, "Writing file");
            }
        }
        if (archive_write_finish_entry(disk.handle) < ARCHIVE_WARN) fail(disk.handle, "Writing file");
    }
    if (archive_write_close(disk.handle) != ARCHIVE_OK) fail(disk.handle, "Finishing extraction");
}

} // namespace LodoFoundation::Archive
