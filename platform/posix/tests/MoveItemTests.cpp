// Moving items on one file system and across two (/dev/shm is a tmpfs on
// Linux machines; the cases that need it skip elsewhere), putting a folder in
// another's place, and moving items to the home trash.

#include "platform/posix/MoveItem.hpp"
#include "platform/posix/PosixError.hpp"
#include "platform/posix/Trash.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first and replaces the content of an existing file.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A file that cannot be opened reads as empty text, so comparing with non-empty text also proves
// that the file is there.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder on another file system than /tmp, or none.
std::optional<fs::path> otherFileSystemFolder() {
    // Different device numbers mean different file systems, between which rename() cannot move
    // anything.
    struct stat shm {};
    struct stat tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat("/tmp", &tmp) != 0 || shm.st_dev == tmp.st_dev) return std::nullopt;
    // mkdtemp() writes the chosen name over the six X characters in place, so the string must be
    // writable and holds the real path afterwards.
    std::string pattern = "/dev/shm/wexlo-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return fs::path(pattern);
}

// Removes the whole tree when the scope ends, also after a failed assertion. The error_code
// overload matters: an exception leaving a destructor would end the process.
struct RemovedWith {
    fs::path path;
    ~RemovedWith() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

TEST(MoveItem, MovesFoldersOnOneAndAcrossFileSystems) {
    WexTesting::TemporaryFolder folder;
    writeText(folder.path() / "a/inner/file", "one");
    // The link text is relative to the link's own folder, so after the move b/link leads to
    // b/inner/file and reading through it gives "one".
    fs::create_symlink("inner/file", folder.path() / "a/link");
    platform::posix::moveItem(folder.path() / "a", folder.path() / "b");
    EXPECT_EQ(readText(folder.path() / "b/link"), "one");

    const auto other = otherFileSystemFolder();
    // The move within one file system has been checked by now; only the rest is skipped.
    if (!other) GTEST_SKIP() << "no second file system";
    RemovedWith cleanup{*other};
    platform::posix::moveItem(folder.path() / "b", *other / "c");
    EXPECT_FALSE(fs::exists(folder.path() / "b"));
    EXPECT_EQ(readText(*other / "c/inner/file"), "one");
    // Reading through the link could not tell a link from a copy of its target, so the type is
    // checked as well.
    EXPECT_TRUE(fs::is_symlink(*other / "c/link"));
    // The folder should hold "c" alone; a temporary copy left beside it would make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(*other), {}), 1) << "no staging copy left";

    // A target that cannot take it: the source stays whole.
    fs::create_directories(folder.path() / "full/d");
    // This file makes full/d non-empty, and a rename cannot replace a non-empty folder.
    writeText(folder.path() / "full/d/x", "x");
    EXPECT_THROW(platform::posix::moveItem(*other / "c", folder.path() / "full/d"), platform::posix::PosixError);
    EXPECT_EQ(readText(*other / "c/inner/file"), "one");
}

TEST(MoveItem, ReplaceItemExchangesWithAFullFolderAndRemovesTheOld) {
    WexTesting::TemporaryFolder folder;
    writeText(folder.path() / "new/file", "new");
    // The old file has another name than the new one, so merging the folders instead of exchanging
    // them would leave target/old behind.
    writeText(folder.path() / "target/old", "old");
    platform::posix::replaceItem(folder.path() / "new", folder.path() / "target");
    EXPECT_EQ(readText(folder.path() / "target/file"), "new");
    EXPECT_FALSE(fs::exists(folder.path() / "target/old"));
    EXPECT_FALSE(fs::exists(folder.path() / "new"));

    // The same call must also work when the target folder is empty.
    writeText(folder.path() / "again/file", "again");
    fs::create_directories(folder.path() / "empty");
    platform::posix::replaceItem(folder.path() / "again", folder.path() / "empty");
    EXPECT_EQ(readText(folder.path() / "empty/file"), "again");
}

TEST(Trash, MovesAFolderWithItsRecordAndKeepsNamesApart) {
    WexTesting::TemporaryFolder folder;
    const fs::path trash = folder.path() / "data/Trash";
    // Both rounds trash the same path. The second finds files/Assets taken, so its folder and its
    // record become "Assets 2".
    for (int round = 0; round < 2; ++round) {
        writeText(folder.path() / "Assets/X9_CL1/presence", "");
        ASSERT_TRUE(platform::posix::moveToTrash(folder.path() / "Assets", trash));
        EXPECT_FALSE(fs::exists(folder.path() / "Assets"));
    }
    EXPECT_TRUE(fs::exists(trash / "files/Assets/X9_CL1/presence"));
    EXPECT_TRUE(fs::exists(trash / "files/Assets 2/X9_CL1/presence"));
    // The record is named after the entry in the trash, while its Path line keeps the original
    // name, "Assets" without the number.
    const std::string record = readText(trash / "info/Assets 2.trashinfo");
    EXPECT_TRUE(record.starts_with("[Trash Info]\nPath=" + (folder.path() / "Assets").string() + "\nDeletionDate="))
        << record;
    EXPECT_EQ(fs::status(trash / "info").permissions(), fs::perms::owner_all);

    writeText(folder.path() / "with space%", "x");
    ASSERT_TRUE(platform::posix::moveToTrash(folder.path() / "with space%", trash));
    // In the Path line the space becomes %20 and the percent sign %25; the record's own file name
    // stays unencoded.
    EXPECT_NE(readText(trash / "info/with space%.trashinfo").find("/with%20space%25\n"), std::string::npos);

    // A missing source is answered with false, not with an exception.
    EXPECT_FALSE(platform::posix::moveToTrash(folder.path() / "missing", trash));
}

TEST(Trash, FolderOnAnotherFileSystemAnswersFalseAndStays) {
    WexTesting::TemporaryFolder folder;
    const auto other = otherFileSystemFolder();
    if (!other) GTEST_SKIP() << "no second file system";
    RemovedWith cleanup{*other};
    writeText(*other / "Assets/file", "x");
    EXPECT_FALSE(platform::posix::moveToTrash(*other / "Assets", folder.path() / "Trash"));
    EXPECT_EQ(readText(*other / "Assets/file"), "x");
    // No record may remain for a folder that was not moved. is_empty() throws if the info folder
    // is missing, so this also requires that it was made.
    EXPECT_TRUE(fs::is_empty(folder.path() / "Trash/info"));
}

TEST(Trash, HomeTrashFollowsXdgDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied because setenv() may invalidate the text that getenv() pointed to; from here on the
    // pointer is only tested for null.
    const std::string old = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/somewhere/data", 1);
    EXPECT_EQ(platform::posix::homeTrashFolder(), fs::path("/somewhere/data/Trash"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    // The XDG base directory rules have relative paths ignored, so this value must not be used.
    EXPECT_NE(platform::posix::homeTrashFolder(), fs::path("relative/Trash"));
    // A variable that was unset is unset again rather than left empty.
    if (saved) {
        ::setenv("XDG_DATA_HOME", old.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

TEST(MoveItem, UniqueFilesAndFoldersGetFreshPrivateNames) {
    WexTesting::TemporaryFolder folder;
    const auto first = platform::posix::makeUniqueFile(folder.path() / ".update-");
    const auto second = platform::posix::makeUniqueFile(folder.path() / ".update-");
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.filename().string().starts_with(".update-"));
    // Six characters follow the prefix: ".update-" has 8, so the name has 14.
    EXPECT_EQ(first.filename().string().size(), std::string(".update-").size() + 6);
    EXPECT_EQ(fs::file_size(first), 0u);
    EXPECT_EQ(fs::status(first).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const auto made = platform::posix::makeUniqueFolder(folder.path() / "extract-");
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);

    // std::function gives the two lambdas one common type, which the braced list needs.
    for (const auto& fails : {std::function([&] { platform::posix::makeUniqueFile(folder.path() / "missing" / "x-"); }),
                              std::function([&] { platform::posix::makeUniqueFolder(folder.path() / "missing" / "x-"); })}) {
        // Caught by hand because EXPECT_THROW would check the type but not the error code.
        try {
            fails();
            ADD_FAILURE() << "no error in a missing folder";
        } catch (const platform::posix::PosixError& error) {
            EXPECT_EQ(error.code(), ENOENT);
        }
    }
}

TEST(MoveItem, RenameIfAbsentNeverReplaces) {
    WexTesting::TemporaryFolder folder;
    writeText(folder.path() / "new", "new");
    writeText(folder.path() / "taken", "old");

    // False means the target name is taken; both files must then keep their content.
    EXPECT_FALSE(platform::posix::renameIfAbsent(folder.path() / "new", folder.path() / "taken"));
    EXPECT_EQ(readText(folder.path() / "taken"), "old");
    EXPECT_EQ(readText(folder.path() / "new"), "new");

    EXPECT_TRUE(platform::posix::renameIfAbsent(folder.path() / "new", folder.path() / "free"));
    EXPECT_EQ(readText(folder.path() / "free"), "new");
    EXPECT_FALSE(fs::exists(folder.path() / "new"));

    try {
        // "new" became "free" above, so the source is missing now. That is an exception, kept
        // apart from the false for a taken target.
        platform::posix::renameIfAbsent(folder.path() / "new", folder.path() / "again");
        ADD_FAILURE() << "no error for a missing source";
    } catch (const platform::posix::PosixError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
}
