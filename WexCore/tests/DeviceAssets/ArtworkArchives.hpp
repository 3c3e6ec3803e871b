/*
 * Builds ZIP files through libarchive while a test runs and reads files back as bytes, so no
 * binary samples are needed. A test describes its archive as a list of entries, its own or one of
 * the ready-made bundles, and hands it to writeZip for a file or to zipBytes for the bytes alone.
 */
#pragma once

// ZIP archives of device bundles made at test time with libarchive, for the
// installer's and the asset manager's tests.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ArtworkTesting {

namespace fs = std::filesystem;

// zeros takes precedence over body when it is not 0, and linkTarget is used only for AE_IFLNK
// entries.
struct ZipEntry {
    std::string path;
    std::string body{};
    unsigned type = AE_IFREG;
    std::string linkTarget{};
    // Bytes of zeros written in place of body (archives that expand).
    std::uint64_t zeros = 0;
};

// The assertions return from this function only. The caller carries on after a failure, although
// the test is already marked as failed.
inline void writeZip(const fs::path& file, const std::vector<ZipEntry>& entries) {
    archive* writer = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(writer), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(writer, file.c_str()), ARCHIVE_OK);
    // One reusable 1 MiB block, so an entry that expands to a huge size never has to be held in
    // memory.
    const std::string chunk(1 << 20, '\0');
    for (const auto& each : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, each.path.c_str());
        archive_entry_set_filetype(entry, each.type);
        archive_entry_set_perm(entry, each.type == AE_IFDIR ? 0755 : 0644);
        if (each.type == AE_IFLNK) archive_entry_set_symlink(entry, each.linkTarget.c_str());
        const std::uint64_t size = each.zeros ? each.zeros : each.body.size();
        // Only regular files carry data, so folders and links get no size.
        if (each.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(size));
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        if (each.zeros) {
            for (std::uint64_t left = each.zeros; left > 0;) {
                // With zeros at 2.5 MiB the pieces are 1, 1 and 0.5 MiB.
                const auto piece = std::min<std::uint64_t>(left, chunk.size());
                archive_write_data(writer, chunk.data(), piece);
                left -= piece;
            }
        } else if (!each.body.empty()) {
            archive_write_data(writer, each.body.data(), each.body.size());
        }
        archive_entry_free(entry);
    }
    ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK);
    archive_write_free(writer);
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces existing content. The parent folder must exist, and the stream is closed by the end of
// the statement, so the file can be read straight away.
inline void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The entries of an installable bundle named `bundle` (a minimal device bundle).
inline std::vector<ZipEntry> bundleEntries(const std::string& bundle) {
    return {{"AssetData/" + bundle + "/ProxCard_loop.mov", "loop"}};
}

// The bytes of a ZIP file of `entries`.
inline std::string zipBytes(const fs::path& scratch, const std::vector<ZipEntry>& entries) {
    // scratch is overwritten and then removed, so it must not name a file that is still needed.
    writeZip(scratch, entries);
    auto bytes = fileBytes(scratch);
    fs::remove(scratch);
    return bytes;
}

// Covers folders, files at two depths and a symbolic link whose target is relative to the link's
// own folder.
inline const std::vector<ZipEntry> kGoodBundle = {
    {"AssetData/", "", AE_IFDIR},
    {"AssetData/X9-W.devicebundle/", "", AE_IFDIR},
    {"AssetData/X9-W.devicebundle/ProxCard_loop.mov", "loop"},
    {"AssetData/X9-W.devicebundle/Resources/ProxCard_L.png", "left"},
    {"AssetData/X9-W.devicebundle/link.png", "", AE_IFLNK, "Resources/ProxCard_L.png"},
};

} // namespace ArtworkTesting
