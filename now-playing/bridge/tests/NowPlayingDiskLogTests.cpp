/*
 * Checks that the bridge's log lines reach one shared file with the right prefix and settings, and
 * that debug and beta lines stay out of it. The fixture points the log root at a temporary folder
 * before a test writes, and each check flushes the logger before it reads the file back.
 */
#include "now-playing/bridge/NowPlayingDiskLog.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <vector>

using namespace WexNowPlaying;
using WexFoundation::DiskLog;
namespace fs = std::filesystem;

namespace {

class NowPlayingDiskLogTest : public ::testing::Test {
protected:
    // The switch reader is replaced so that the result does not depend on the machine's own
    // setting; false means logging is not disabled.
    void SetUp() override {
        environment_.set("WEXLO_HOME", root_.path().string());
        DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
    }
    // Runs before the members are destroyed, so pending lines are written while the temporary
    // folder still exists.
    void TearDown() override { DiskLog::flush(); }

    static fs::path logFile() {
        const DiskLog& log = nowPlayingDiskLog();
        return DiskLog::logsDirectoryURL() / log.subsystem() / log.logFileName();
    }
    static std::string contents() {
        DiskLog::flush();
        std::ifstream file(logFile(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Members are destroyed in reverse order: the environment is restored first, then the folder
    // is removed. Keep this order.
    WexTesting::TemporaryFolder root_;
    WexTesting::ScopedEnvironment environment_;
};

TEST_F(NowPlayingDiskLogTest, IsOneSharedLoggerOfCategoryNowPlayingWithItsSettings) {
    // Eight threads ask at once, so a logger created twice would show up as a differing address.
    std::vector<std::future<const DiskLog*>> askers;
    for (int i = 0; i < 8; ++i) {
        askers.push_back(std::async(std::launch::async, [] { return &nowPlayingDiskLog(); }));
    }
    for (auto& asker : askers) EXPECT_EQ(asker.get(), &nowPlayingDiskLog());

    const DiskLog& log = nowPlayingDiskLog();
    EXPECT_EQ(log.category(), "NowPlaying");
    EXPECT_EQ(log.logFileName(), "NowPlaying.log");
    EXPECT_FALSE(log.prefix().has_value());
    EXPECT_EQ(log.maxLogFileSize(), 10'000'000);
    EXPECT_FALSE(log.includesMilliseconds());
    EXPECT_TRUE(log.subsystem().ends_with(".WexNowPlaying"));
}

TEST_F(NowPlayingDiskLogTest, OriginLinesCarryTheirPrefixAndLandInTheSharedFile) {
    const NowPlayingDiskLog origin(originPrefix("LOCAL"));
    const NowPlayingDiskLog client{std::string(NowPlayingLogPrefix::client)};
    origin.log("origin activated");
    client.errorLog("client lost its service");

    const std::string text = contents();
    EXPECT_NE(text.find("[Origin:LOCAL] origin activated"), std::string::npos) << text;
    // Prefix and message are searched separately, which leaves open what errorLog puts between
    // them.
    EXPECT_NE(text.find("[Client] "), std::string::npos) << text;
    EXPECT_NE(text.find("client lost its service"), std::string::npos) << text;
}

TEST_F(NowPlayingDiskLogTest, DebugAndBetaLinesLeaveTheFileUnchanged) {
    const NowPlayingDiskLog origin(originPrefix("Living Room"));
    origin.log("before");
    const std::string before = contents();
    // Without this check, a file that was never written would pass the test, as empty equals
    // empty.
    ASSERT_NE(before.find("[Origin:Living Room] before"), std::string::npos) << before;

    origin.debugLog("debug line");
    origin.betaLog("beta line");
    EXPECT_EQ(contents(), before);
}

} // namespace
