#pragma once

// The checked extraction of archive entries that every archive reader of the
// system shares (the folder archives of Archive.hpp, the artwork installer's
// ZIP files): an entry is written only below the extraction root, whatever
// the archive's format.
//
// GUARANTEES
// - Absolute paths, ".." components, symbolic links whose target leads out
//   (also through a chain of links) and hard links to anything but an earlier
//   file of the archive fail the whole extraction with ArchiveError (process),
//   "Refusing archive entry "<path>": <why>.".
// - Owners, flags, extended attributes and ACLs are never restored; set-id
//   and sticky bits and write access for group and others are dropped.
// - OutputBudget stops an extraction that passes its limits
//   (ExtractionLimits.hpp) before the bytes are written.
// - The root is expected to be a fresh, empty folder whose path holds no
//   link; callers move what it holds into place once extractEntries and
//   checkExtractedLinks have returned.

#include "WexFoundation/LodoFoundation/ExtractionLimits.hpp"
#include "platform/compression/Compression.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

struct archive;

namespace LodoFoundation::Archive {

// Counts what an extraction reads and writes against its limits.
class OutputBudget {
public:
    explicit OutputBudget(const ExtractionLimits& limits) : limits_(limits) {}

    // The archive's bytes, counted as the reader takes them.
    platform::compression::Source counting(platform::compression::Source source);
    // Output announced before it is written (an entry's declared size).
    void reserve(std::uint64_t bytes);
    // Output about to be written.
    void write(std::uint64_t bytes);

private:
    void checkSize(std::uint64_t total) const;

    const ExtractionLimits limits_;
    std::uint64_t read_ = 0;
    std::uint64_t reserved_ = 0;
    std::uint64_t written_ = 0;
};

// What an extraction accepts beyond the checks every one makes.
struct EntryRules {
    // Output holds decrypted data: files 0600, folders 0700.
    bool ownerOnly = false;
    // Devices, pipes and sockets fail the extraction (else they are skipped).
    bool refuseSpecialFiles = false;
    // A path component beginning with "-" fails the extraction (names that
    // other tools would read as options).
    bool refuseLeadingDash = false;
    // The most entries an archive may hold; 0 for no limit.
    std::uint64_t maximumEntries = 0;
};

// Reads every entry of `decoder` (opened for reading, any format) and writes
// it below `root`. `streamFailure`, when given, is the failure that the
// decoder's read callback kept: it is thrown in place of libarchive's summary.
void extractEntries(archive* decoder, const std::filesystem::path& root, const EntryRules& rules,
                    OutputBudget& budget, const std::exception_ptr* streamFailure = nullptr);

// Refuses the extraction when a link below `root` resolves outside it.
void checkExtractedLinks(const std::filesystem::path& root);

// Throws ArchiveError (process) "Refusing archive: <why>.".
[[noreturn]] void refuseArchive(const std::string& why);

} // namespace LodoFoundation::Archive
