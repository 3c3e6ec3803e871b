#pragma once

// Packs a folder into the logs attachment: a gzip-compressed cpio archive
// (POSIX portable format) of the folder's contents, paths relative to it.
// The attachment keeps its ".zip" name although it is no ZIP archive: the
// feedback service receives it so. Regular files and folders are packed;
// links and special files are not followed or packed. The archive is
// written 0600; a stopped or failed packing removes what it wrote.

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace TellkitCore {

struct LogArchive {
    struct Summary {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;  // file contents packed
    };

    // Throws std::runtime_error (the archive gone) when the packing fails or
    // `stop` is set meanwhile.
    static Summary pack(const std::filesystem::path& folder, const std::filesystem::path& output,
                        const std::atomic<bool>& stop);
};

} // namespace TellkitCore
