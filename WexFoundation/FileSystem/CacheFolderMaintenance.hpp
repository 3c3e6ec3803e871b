#pragma once

// Keeping a cache folder in check: its size, its entries from least to most
// recently accessed, the entries not accessed since a cut-off day, and their
// deletion. Each works on the direct entries of the folder only (hidden ones
// and subfolders included as entries, nothing below them).
//
// Recency is an entry's access time as the file system reports it (note that
// Linux mounts with "relatime" update it at most once a day). Day boundaries
// are midnights in the local time zone. Every operation first checks the
// folder and throws LodoFoundation::TextError "Directory doesn't exist at
// <path>" or "Not a directory at <path>"; an unlistable folder throws a
// system error. Unreadable entry attributes never fail an operation.

#include "WexFoundation/Base.hpp"
#include "WexBase/Date.hpp"

#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

namespace WexFoundation::FileManager {

using Path = std::filesystem::path;

// The sum of the sizes of the folder's direct files; subfolders add nothing.
std::int64_t estimatedDirectorySize(const Path& folder);

// Oldest access first; entries without a readable date come first; equal
// dates keep the listing's order.
std::vector<Path> enumerateFilesSortedByLeastRecentlyAccessed(const Path& folder);

// Entries last accessed before midnight at the start of the cut-off's day.
std::set<Path> enumerateStaleCacheFiles(const Path& folder, Date cutoffDate);
// The same with the cut-off day that many calendar days before now.
// TextError "Failed to compute date for deleting files
// (recencyThresholdInDays = N)" when that day cannot be computed.
std::set<Path> enumerateStaleCacheFiles(const Path& folder, int recencyThresholdInDays, Date now = Date::now());

struct CacheDeletionResult {
    std::set<Path> deleted;
    // Stale entries whose removal failed; they are still there.
    std::set<Path> failed;
    friend bool operator==(const CacheDeletionResult&, const CacheDeletionResult&) = default;
};

// Removes the stale entries (a stale subfolder with everything in it).
CacheDeletionResult deleteLeastRecentlyAccessedFiles(const Path& folder, int recencyThresholdInDays,
                                                     Date now = Date::now());

} // namespace WexFoundation::FileManager
