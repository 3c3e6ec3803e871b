#include "platform/paths/Paths.hpp"

#include "testing/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::paths;

namespace {

// Points WEXLO_HOME at a fresh temporary folder for one test, and puts the
// process's own back after it.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("wexlo-paths-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        environment_.set("WEXLO_HOME", root_.string());
    }
    void TearDown() override { fs::remove_all(root_); }
    WexTesting::ScopedEnvironment environment_;
    fs::path root_;
};

} // namespace

TEST_F(PathsTest, WexloHomeMovesEveryFolder) {
    EXPECT_EQ(dataDirectory(), root_ / "data");
    EXPECT_EQ(configDirectory(), root_ / "config");
    EXPECT_EQ(cacheDirectory(), root_ / "cache");
    EXPECT_EQ(runtimeDirectory(), root_ / "runtime");
    EXPECT_EQ(appGroupLogsDirectory("T.group.org.x.Wexlo"),
              root_ / "data/GroupContainers/T.group.org.x.Wexlo/Logs");
    EXPECT_EQ(appGroupArchivedLogsDirectory("G"), root_ / "data/GroupContainers/G/Library/ArchivedLogs");
}

TEST_F(PathsTest, XdgVariablesApplyOnlyWhenAbsolute) {
    environment_.set("WEXLO_HOME", std::nullopt);
    environment_.set("XDG_CACHE_HOME", "/somewhere/cache");
    EXPECT_EQ(cacheDirectory(), fs::path("/somewhere/cache/wexlo"));
    environment_.set("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(cacheDirectory(), homeDirectory() / ".cache/wexlo");
}

// A program run with HOME pointed elsewhere keeps its files there, not in
// the password database's home; without HOME it still has one.
TEST_F(PathsTest, HomeVariableWinsOverThePasswordDatabase) {
    environment_.set("WEXLO_HOME", std::nullopt);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        environment_.set(name, std::nullopt);
    }
    environment_.set("HOME", root_.string());
    EXPECT_EQ(homeDirectory(), root_);
    EXPECT_EQ(dataDirectory(), root_ / ".local/share/wexlo");
    EXPECT_EQ(configDirectory(), root_ / ".config/wexlo");
    EXPECT_EQ(stateDirectory(), root_ / ".local/state/wexlo");

    environment_.set("HOME", std::nullopt);
    EXPECT_TRUE(homeDirectory().is_absolute()) << homeDirectory();
}

TEST_F(PathsTest, GroupIdentifiersThatLeaveTheFolderHaveNoContainer) {
    for (const char* bad : {"", ".", "..", "a/b", "../x"}) {
        EXPECT_FALSE(appGroupContainer(bad).has_value()) << bad;
    }
}

TEST_F(PathsTest, EnsureDirectoryCreatesPrivateFoldersAndReportsFiles) {
    const auto logs = root_ / "data/a/b";
    std::string error;
    ASSERT_TRUE(ensureDirectory(logs, &error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(logs.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(ensureDirectory(logs)); // existing folder is fine

    { std::ofstream(root_ / "data/file") << "x"; }
    EXPECT_FALSE(ensureDirectory(root_ / "data/file/sub", &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos);
}
