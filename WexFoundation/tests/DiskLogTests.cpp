#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/Logging/DateFormats.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "ChildTest.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Logger.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/PosixError.hpp"
#include "platform/paths/Paths.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace WexTesting;

using namespace WexFoundation;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Points WEXLO_HOME at a fresh folder, turns disk logging on and records what
// reaches the system log.
class DiskLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.set("WEXLO_HOME", root_.path().string());
        DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
        platform::log::setSinkForTesting([this](const platform::log::Entry& entry) {
            if (entry.category != "C") return;
            std::lock_guard lock(mutex_);
            systemLog_.push_back(std::string(entry.message));
        });
    }
    void TearDown() override {
        DiskLog::flush();
        platform::log::setSinkForTesting(nullptr);
    }

    fs::path fileOf(const DiskLog& log) const { return DiskLog::logsDirectoryURL() / log.subsystem() / log.logFileName(); }
    std::vector<std::string> systemLog() {
        std::lock_guard lock(mutex_);
        return systemLog_;
    }

    TemporaryFolder root_;
    ScopedEnvironment environment_;
    std::mutex mutex_;
    std::vector<std::string> systemLog_;
};

const std::string kProcessPart = std::string(" [") + program_invocation_short_name + "] ";

} // namespace

TEST_F(DiskLogTest, LinesCarryTimestampProcessPrefixAndLevelMarker) {
    const DiskLog log("S", "C");
    EXPECT_EQ(log.id(), "S.C");
    EXPECT_EQ(log.maxLogFileSize(), 10'000'000);
    const auto scanner = log.prefixed("Scanner");
    log.log("plain");
    scanner.warningLog("started");
    scanner.errorLog(std::string("failed"));
    log.assertionFailure([] { return std::string("odd"); });
    DiskLog::flush();

    const auto lines = linesOf(readFile(fileOf(log)));
    const std::vector<std::string> texts = {"plain", "[Scanner] \xE2\x9A\xA0\xEF\xB8\x8F started",
                                            "[Scanner] \xF0\x9F\x94\xB4 failed", "\xF0\x9F\x94\xB4 odd"};
    ASSERT_EQ(lines.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto at = lines[i].find(kProcessPart);
        ASSERT_NE(at, std::string::npos) << lines[i];
        EXPECT_GT(at, 0u);
        EXPECT_EQ(lines[i].substr(at + kProcessPart.size()), texts[i]);
    }
    // The system log receives the same lines, at the default level.
    EXPECT_EQ(systemLog(), lines);
    EXPECT_EQ(fileOf(log), root_.path() / "data/GroupContainers" / BuildIdentity::appGroupIdentifier() / "Logs/S/C.log");
}

TEST_F(DiskLogTest, OneCallIsOneLineAndFilesArePrivate) {
    const DiskLog log("S", "C");
    log.log("first\nsecond\rthird");
    DiskLog::flush();
    const auto text = readFile(fileOf(log));
    EXPECT_EQ(linesOf(text).size(), 1u);
    EXPECT_NE(text.find("first\\nsecond\\rthird\n"), std::string::npos) << text;

    struct stat info {};
    ASSERT_EQ(::stat(fileOf(log).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(fileOf(log).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(DiskLogTest, FileLargerThanTheCapIsEmptiedBeforeTheNextLine) {
    const DiskLog log("S", "C", std::nullopt, nullptr, 1, false);
    fs::create_directories(fileOf(log).parent_path());
    { std::ofstream(fileOf(log)) << std::string(1'000'000, 'x'); }

    log.log("at the cap");
    DiskLog::flush();
    const auto grown = fs::file_size(fileOf(log));
    EXPECT_GT(grown, 1'000'000u); // exactly at the cap is not over it

    log.log("over the cap");
    DiskLog::flush();
    const auto lines = linesOf(readFile(fileOf(log)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("over the cap"), std::string::npos);
}

TEST_F(DiskLogTest, FilterRewritesOrDropsLinesEverywhere) {
    const DiskLog log("S", "C", std::nullopt,
                      [](std::string text) -> std::optional<std::string> {
                          if (text.find("secret") != std::string::npos) return std::nullopt;
                          return "<" + text + ">";
                      },
                      10, true);
    log.log("secret token");
    log.log("visible");
    DiskLog::flush();
    const auto lines = linesOf(readFile(fileOf(log)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(kProcessPart + "<visible>")) << lines[0];
    // Milliseconds follow the seconds: "...:SS.mmm".
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(:\d\d\.\d\d\d)"))) << lines[0];
    EXPECT_EQ(systemLog(), lines);
}

TEST_F(DiskLogTest, DisabledSwitchSilencesEveryLevelWithoutBuildingMessages) {
    DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(true); });
    const DiskLog log("S", "C");
    int built = 0;
    const auto message = [&] {
        ++built;
        return std::string("x");
    };
    log.log(message);
    log.warningLog(message);
    log.errorLog(message);
    log.assertionFailure(message);
    log.log("plain");
    DiskLog::flush();
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(fs::exists(fileOf(log)));
    EXPECT_TRUE(systemLog().empty());
}

TEST_F(DiskLogTest, DebugAndBetaNeverBuildTheirMessages) {
    const DiskLog log("S", "C");
    int built = 0;
    log.debugLog([&] { return std::to_string(++built); });
    log.betaLog([&] { return std::to_string(++built); });
    DiskLog::flush();
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(fs::exists(fileOf(log)));
}

TEST_F(DiskLogTest, AppendingJoinsPrefixesWithAColon) {
    const DiskLog log("S", "C");
    EXPECT_EQ(log.appending("B").prefix(), "B");
    EXPECT_EQ(log.prefixed("A").appending("B").prefix(), "A : B");
    EXPECT_EQ(log.prefixed("A").prefixed("B").prefix(), "B");
    EXPECT_EQ(log.prefixed("A"), log); // equality is by id
}

// A removed folder costs the next line (its file cannot be created); that
// failure re-creates the folder and the line after it starts a new file.
TEST_F(DiskLogTest, RemovedFolderIsRecreatedAfterOneLostLine) {
    const DiskLog log("S", "C");
    log.log("one");
    DiskLog::flush();
    fs::remove_all(DiskLog::logsDirectoryURL());
    log.log("two");
    DiskLog::flush();
    EXPECT_TRUE(fs::is_directory(fileOf(log).parent_path()));
    EXPECT_FALSE(fs::exists(fileOf(log)));
    log.log("three");
    DiskLog::flush();
    const auto lines = linesOf(readFile(fileOf(log)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("three"));
}

// The writer half of the next test, run in a child process.
TEST(DiskLogChild, WritesNumberedLines) {
    const char* count = std::getenv("WEXLO_DISKLOG_CHILD_LINES");
    if (!count) GTEST_SKIP() << "runs only as the child of SeveralProcessesAppendToOneFile";
    DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
    platform::log::setSinkForTesting([](const platform::log::Entry&) {});
    const DiskLog log("S", "C");
    for (int i = 0; i < std::atoi(count); ++i) log.log("child " + std::to_string(i));
    DiskLog::flush();
}

// The child half of the next test: logs with the switch read from the real
// standard defaults of its domain.
TEST(DiskLogChild, LogsWithSwitchFromStandardDefaults) {
    if (!std::getenv("WEXLO_DISKLOG_CHILD_SWITCH")) GTEST_SKIP() << "runs only as a child";
    platform::defaults::Defaults::setStandardDomain("wexlo-disklog-switch");
    platform::log::setSinkForTesting([](const platform::log::Entry&) {});
    const DiskLog log("S", "Switched");
    log.log("should not be written");
    DiskLog::flush();
}

TEST_F(DiskLogTest, DisableSwitchInStandardDefaultsSilencesTheProcess) {
    auto defaults = platform::defaults::Defaults::open("wexlo-disklog-switch",
                                                       platform::paths::preferencesDirectory());
    defaults->setValue(true, "WMDisableDiskLog");
    ASSERT_EQ(runChildTest("DiskLogChild.LogsWithSwitchFromStandardDefaults", {"WEXLO_DISKLOG_CHILD_SWITCH=1"}), 0);
    EXPECT_FALSE(fs::exists(DiskLog::logsDirectoryURL() / "S" / "Switched.log"));

    defaults->setValue(false, "WMDisableDiskLog");
    ASSERT_EQ(runChildTest("DiskLogChild.LogsWithSwitchFromStandardDefaults", {"WEXLO_DISKLOG_CHILD_SWITCH=1"}), 0);
    EXPECT_TRUE(fs::exists(DiskLog::logsDirectoryURL() / "S" / "Switched.log"));
}

TEST_F(DiskLogTest, SeveralProcessesAppendToOneFileWithoutLosingLines) {
    constexpr int kLines = 2000;
    const DiskLog log("S", "C");
    const int status = runChildTest("DiskLogChild.WritesNumberedLines",
                                    {"WEXLO_DISKLOG_CHILD_LINES=" + std::to_string(kLines)}, [&] {
                                        for (int i = 0; i < kLines; ++i) log.log("parent " + std::to_string(i));
                                        DiskLog::flush();
                                    });
    ASSERT_EQ(status, 0);

    const auto lines = linesOf(readFile(fileOf(log)));
    ASSERT_EQ(lines.size(), 2u * kLines);
    const std::regex shape(R"(.+ \[[^\]]+\] (parent|child) \d+)");
    int parent = 0, child_ = 0;
    for (const auto& line : lines) {
        ASSERT_TRUE(std::regex_match(line, shape)) << line;
        (line.find("] parent ") != std::string::npos ? parent : child_)++;
    }
    EXPECT_EQ(parent, kLines);
    EXPECT_EQ(child_, kLines);
}

TEST(DateFormats, FilenameFormIsFixedAndLogFormGainsMilliseconds) {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 14;
    local.tm_min = 7;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    const Date date = Date::fromUnixTime(static_cast<double>(std::mktime(&local)) + 0.25);
    EXPECT_EQ(formattedForFilename(date), "05-03-2024_14;07");

    const auto plain = formattedForLog(date);
    auto precise = formattedForLog(date, true);
    const auto at = precise.find(".250");
    ASSERT_NE(at, std::string::npos) << precise;
    EXPECT_EQ(precise.substr(at - 2, 2), "09");
    EXPECT_EQ(precise.erase(at, 4), plain);
    EXPECT_EQ(formattedForLog(date, false), plain);
}
