#pragma once

// Packs a folder into the logs attachment: a gzip-compressed cpio archive
// (POSIX portable format) of the folder's contents, paths relative to it.
// The attachment keeps its ".zip" name although it is no ZIP archive: the
// feedback service receives it so. The archive is written 0600; a stopped or
// failed packing removes what it wrote.
//
// GUARANTEES
// - Only folders and regular files are packed, and a file only when it has
//   one link and belongs to this user (checked on the opened file): links,
//   special files, hard links to files elsewhere and other users' files stay
//   out. Folders are listed, never followed through links.
// - The file contents packed total at most `maximumContentBytes`; a file that
//   would pass it is left out whole, so the archive is never larger than
//   that plus its headers.
// - What is left out is named, with the reason, in the summary and in a
//   "LeftOut.txt" entry at the archive's top level, written last (at most
//   100 lines).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TellkitCore {

struct LogArchiveLimits {
    std::uint64_t maximumContentBytes = std::uint64_t{64} << 20;
};

struct LogArchive {
    using Limits = LogArchiveLimits;

    struct Summary {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;  // file contents packed
        // "<path in the folder>: <reason>", one per item left out.
        std::vector<std::string> leftOut{};
    };

    static constexpr const char* leftOutNoteName = "LeftOut.txt";

    // Throws std::runtime_error (the archive gone) when the packing fails or
    // `stop` is set meanwhile.
    static Summary pack(const std::filesystem::path& folder, const std::filesystem::path& output,
                        const std::atomic<bool>& stop, const Limits& limits = {});
};

} // namespace TellkitCore
