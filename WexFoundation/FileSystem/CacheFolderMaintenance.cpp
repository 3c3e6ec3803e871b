#include "WexFoundation/FileSystem/CacheFolderMaintenance.hpp"

#include "WexFoundation/LodoFoundation/SystemError.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexBase/LocalDay.hpp"
#include "platform/posix/FileSystem.hpp"

#include <algorithm>
#include <optional>

namespace WexFoundation::FileManager {

namespace {

using LodoFoundation::TextError;

struct Entry {
    Path path;
    std::optional<Date> accessed;
};

// Checks the folder and lists its direct entries with their access dates.
std::vector<Entry> listFolder(const Path& folder) {
    const auto info = platform::posix::tryFileStatus(folder, platform::posix::FollowLinks::yes);
    if (!info) throw TextError("Directory doesn't exist at " + folder.string());
    if (!S_ISDIR(info->st_mode)) throw TextError("Not a directory at " + folder.string());
    std::vector<Entry> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; it != end; it.increment(error)) {
        if (error) break;
        Entry entry{it->path(), std::nullopt};
        if (const auto item = platform::posix::tryFileStatus(entry.path, platform::posix::FollowLinks::no)) {
            entry.accessed = Date::fromUnixTime(static_cast<double>(item->st_atim.tv_sec) +
                                                static_cast<double>(item->st_atim.tv_nsec) / 1e9);
        }
        entries.push_back(std::move(entry));
    }
    if (error) throw LodoFoundation::systemError(error.value(), "Listing", folder.string());
    return entries;
}

} // namespace

std::int64_t estimatedDirectorySize(const Path& folder) {
    std::int64_t total = 0;
    for (const auto& entry : listFolder(folder)) {
        const auto info = platform::posix::tryFileStatus(entry.path, platform::posix::FollowLinks::no);
        if (info && S_ISREG(info->st_mode)) total += info->st_size;
    }
    return total;
}

std::vector<Path> enumerateFilesSortedByLeastRecentlyAccessed(const Path& folder) {
    auto entries = listFolder(folder);
    // Dates are read once per entry, so the order is consistent.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const double left = a.accessed ? a.accessed->secondsSinceReferenceDate : -1e300;
        const double right = b.accessed ? b.accessed->secondsSinceReferenceDate : -1e300;
        return left < right;
    });
    std::vector<Path> out;
    for (auto& entry : entries) out.push_back(std::move(entry.path));
    return out;
}

std::set<Path> enumerateStaleCacheFiles(const Path& folder, Date cutoffDate) {
    auto entries = listFolder(folder);
    const auto limit = WexBase::startOfLocalDay(cutoffDate);
    std::set<Path> stale;
    for (auto& entry : entries) {
        if (limit && entry.accessed && *entry.accessed < *limit) stale.insert(std::move(entry.path));
    }
    return stale;
}

std::set<Path> enumerateStaleCacheFiles(const Path& folder, int recencyThresholdInDays, Date now) {
    const auto cutoff = WexBase::startOfLocalDay(now, -recencyThresholdInDays);
    if (!cutoff) {
        throw TextError("Failed to compute date for deleting files (recencyThresholdInDays = " +
                        std::to_string(recencyThresholdInDays) + ")");
    }
    return enumerateStaleCacheFiles(folder, *cutoff);
}

CacheDeletionResult deleteLeastRecentlyAccessedFiles(const Path& folder, int recencyThresholdInDays, Date now) {
    CacheDeletionResult result;
    for (const auto& entry : enumerateStaleCacheFiles(folder, recencyThresholdInDays, now)) {
        std::error_code error;
        std::filesystem::remove_all(entry, error);
        (error ? result.failed : result.deleted).insert(entry);
    }
    return result;
}

} // namespace WexFoundation::FileManager
