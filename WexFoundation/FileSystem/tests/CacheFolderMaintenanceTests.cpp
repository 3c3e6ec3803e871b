#include "WexFoundation/FileSystem/CacheFolderMaintenance.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace WexTesting;

namespace fs = std::filesystem;
using namespace WexFoundation;
using namespace WexFoundation::FileManager;

namespace {

// A local time on 2024-03-<day>.
Date localTime(int day, int hour, int minute) {
    std::tm local{};
    local.tm_year = 124;
    local.tm_mon = 2;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return Date::fromUnixTime(static_cast<double>(std::mktime(&local)));
}

fs::path makeFile(const fs::path& path, std::size_t size, std::optional<Date> accessed = std::nullopt) {
    std::ofstream(path) << std::string(size, 'x');
    if (accessed) {
        timespec times[2] = {{static_cast<time_t>(accessed->unixTime()), 0}, {0, UTIME_OMIT}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return path;
}

std::string errorTextOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const LodoFoundation::TextError& error) {
        return error.errorDescription();
    }
    return "(no error)";
}

} // namespace

TEST(CacheFolderMaintenance, SizeCountsDirectFilesOnlyAndFolderChecksFail) {
    TemporaryFolder folder;
    const auto& root = folder.path();
    makeFile(root / "a", 100);
    makeFile(root / ".b", 23);
    fs::create_directory(root / "sub");
    makeFile(root / "sub/inner", 5000);
    EXPECT_EQ(estimatedDirectorySize(root), 123);

    EXPECT_EQ(errorTextOf([&] { estimatedDirectorySize(root / "missing"); }),
              "Directory doesn't exist at " + (root / "missing").string());
    EXPECT_EQ(errorTextOf([&] { enumerateStaleCacheFiles(root / "a", 0); }), "Not a directory at " + (root / "a").string());
}

TEST(CacheFolderMaintenance, StaleEntriesUseCalendarDayMidnights) {
    TemporaryFolder folder;
    const auto& root = folder.path();
    const Date now = localTime(10, 12, 0);
    const auto lastEvening = makeFile(root / "yesterday-evening", 1, localTime(9, 21, 0));
    makeFile(root / "this-morning", 1, localTime(10, 7, 30));
    const auto secondLate = makeFile(root / "second-late", 1, localTime(2, 23, 59));
    makeFile(root / "third-early", 1, localTime(3, 8, 0));

    EXPECT_EQ(enumerateStaleCacheFiles(root, 0, now), (std::set<fs::path>{lastEvening, secondLate, root / "third-early"}));
    EXPECT_EQ(enumerateStaleCacheFiles(root, 7, now), (std::set<fs::path>{secondLate}));
    EXPECT_EQ(enumerateFilesSortedByLeastRecentlyAccessed(root),
              (std::vector<fs::path>{secondLate, root / "third-early", lastEvening, root / "this-morning"}));

    fs::create_directory(root / "old-folder");
    makeFile(root / "old-folder/inside", 1);
    timespec times[2] = {{static_cast<time_t>(localTime(1, 0, 0).unixTime()), 0}, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, (root / "old-folder").c_str(), times, 0);
    const auto result = deleteLeastRecentlyAccessedFiles(root, 7, now);
    EXPECT_EQ(result.deleted, (std::set<fs::path>{secondLate, root / "old-folder"}));
    EXPECT_TRUE(result.failed.empty());
    EXPECT_FALSE(fs::exists(root / "old-folder"));
    EXPECT_TRUE(fs::exists(root / "third-early"));
    EXPECT_EQ(deleteLeastRecentlyAccessedFiles(root, 7, now), CacheDeletionResult{});
}

TEST(CacheFolderMaintenance, FailedRemovalsAreReportedAsFailed) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may remove files from a read-only folder";
    TemporaryFolder folder;
    const auto locked = folder.path() / "locked";
    fs::create_directory(locked);
    const auto file = makeFile(locked / "old", 1, localTime(1, 0, 0));
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const auto result = deleteLeastRecentlyAccessedFiles(locked, 1, localTime(10, 12, 0));
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(result.failed, (std::set<fs::path>{file}));
    EXPECT_TRUE(result.deleted.empty());
    EXPECT_TRUE(fs::exists(file));
}
