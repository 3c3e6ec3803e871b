/*
 * Tests DiskLog from the outside, and the date formatters by the text they return. A log test
 * writes lines, calls DiskLog::flush() to wait for the writer and then reads the file back;
 * without the flush it would race with the writer. Tests that need a second process start one of
 * the DiskLogChild tests through runChildTest, which passes on the fixture's WEXLO_HOME and a
 * variable that switches the child test on. Without that variable the child tests skip themselves.
 * The fixture replaces process-wide hooks, so two of its tests cannot run at once in one process.
 */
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

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace WexTesting;

using namespace WexFoundation;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so a test that expects lines fails on their
// count.
std::string readLogFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A last line without a terminator still counts: "a\nb" gives two lines, "a\n" gives one and an
// empty text gives none.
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
        // With the switch answered here, the defaults stored on the machine have no say in whether
        // these tests log.
        DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
        platform::log::setSinkForTesting([this](const platform::log::Entry& entry) {
            // The tests compare this list with the whole file, so entries of other categories must
            // stay out of it.
            if (entry.category != "C") return;
            // The lock lets the sink be called on a thread other than the test's.
            std::lock_guard lock(mutex_);
            systemLog_.push_back(std::string(entry.message));
        });
    }
    void TearDown() override {
        // Lines still queued are delivered while the fixture exists; the sink captures this, so it
        // has to be gone before the members are destroyed.
        DiskLog::flush();
        platform::log::setSinkForTesting(nullptr);
    }

    // One folder per subsystem and one file per category: DiskLog("S", "C") writes to S/C.log
    // below the logs folder.
    fs::path fileOf(const DiskLog& log) const { return DiskLog::logsDirectoryURL() / log.subsystem() / log.logFileName(); }
    std::vector<std::string> systemLog() {
        std::lock_guard lock(mutex_);
        return systemLog_;
    }

    // Declared before environment_, so the folder object outlives the one that holds the variable
    // pointing into it.
    TemporaryFolder root_;
    ScopedEnvironment environment_;
    std::mutex mutex_;
    std::vector<std::string> systemLog_;
};

// Stands between the timestamp and the text of a line. The name comes from argv[0], so in a
// process started by runChildTest this part reads " [child-test] ".
const std::string kProcessPart = std::string(" [") + program_invocation_short_name + "] ";

} // namespace

TEST_F(DiskLogTest, LinesCarryTimestampProcessPrefixAndLevelMarker) {
    const DiskLog log("S", "C");
    EXPECT_EQ(log.id(), "S.C");
    EXPECT_EQ(log.maxLogFileSize(), 10'000'000);
    // The prefixed copy keeps the id of its origin and so writes to the same file.
    const auto scanner = log.prefixed("Scanner");
    log.log("plain");
    scanner.warningLog("started");
    scanner.errorLog(std::string("failed"));
    log.assertionFailure([] { return std::string("odd"); });
    DiskLog::flush();

    const auto lines = linesOf(readLogFile(fileOf(log)));
    // The prefix comes before the level marker, and assertionFailure carries the same marker as
    // errorLog.
    const std::vector<std::string> texts = {"plain", "[Scanner] \xE2\x9A\xA0\xEF\xB8\x8F started",
                                            "[Scanner] \xF0\x9F\x94\xB4 failed", "\xF0\x9F\x94\xB4 odd"};
    // Must stop the test on a mismatch, because the loop below indexes lines by the size of texts.
    ASSERT_EQ(lines.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto at = lines[i].find(kProcessPart);
        ASSERT_NE(at, std::string::npos) << lines[i];
        // The timestamp changes from run to run, so the test asks only that something stands
        // before the process part.
        EXPECT_GT(at, 0u);
        EXPECT_EQ(lines[i].substr(at + kProcessPart.size()), texts[i]);
    }
    // The system log receives the same lines, at the default level.
    EXPECT_EQ(systemLog(), lines);
    EXPECT_EQ(fileOf(log), root_.path() / "data/GroupContainers" / BuildIdentity::appGroupIdentifier() / "Logs/S/C.log");
}

TEST_F(DiskLogTest, OneCallIsOneLineAndFilesArePrivate) {
    const DiskLog log("S", "C");
    // Line breaks inside a message are written as a backslash and a letter. That keeps one call on
    // one line, and the real newline in the expected text below is the terminator.
    log.log("first\nsecond\rthird");
    DiskLog::flush();
    const auto text = readLogFile(fileOf(log));
    EXPECT_EQ(linesOf(text).size(), 1u);
    EXPECT_NE(text.find("first\\nsecond\\rthird\n"), std::string::npos) << text;

    struct stat info {};
    ASSERT_EQ(::stat(fileOf(log).c_str(), &info), 0);
    // The mask strips the file type bits from st_mode and leaves the permissions: read and write
    // for the owner here, and access for the owner alone on the folder below.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(fileOf(log).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(DiskLogTest, FileLargerThanTheCapIsEmptiedBeforeTheNextLine) {
    // The 1 is the cap in millions of bytes, so the file prepared below with 1'000'000 bytes sits
    // exactly on it.
    const DiskLog log("S", "C", std::nullopt, nullptr, 1, false);
    fs::create_directories(fileOf(log).parent_path());
    { std::ofstream(fileOf(log)) << std::string(1'000'000, 'x'); }

    log.log("at the cap");
    DiskLog::flush();
    const auto grown = fs::file_size(fileOf(log));
    EXPECT_GT(grown, 1'000'000u); // exactly at the cap is not over it

    // The first line took the file past the cap. This one therefore finds it too large and starts
    // again from an empty file, which leaves a single line.
    log.log("over the cap");
    DiskLog::flush();
    const auto lines = linesOf(readLogFile(fileOf(log)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("over the cap"), std::string::npos);
}

TEST_F(DiskLogTest, FilterRewritesOrDropsLinesEverywhere) {
    // The filter sees the bare message, before timestamp and process part are added. Returning no
    // value drops the line from the file and from the system log alike. The final true asks for
    // milliseconds.
    const DiskLog log("S", "C", std::nullopt,
                      [](std::string text) -> std::optional<std::string> {
                          if (text.find("secret") != std::string::npos) return std::nullopt;
                          return "<" + text + ">";
                      },
                      10, true);
    log.log("secret token");
    log.log("visible");
    DiskLog::flush();
    const auto lines = linesOf(readLogFile(fileOf(log)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(kProcessPart + "<visible>")) << lines[0];
    // Milliseconds follow the seconds: "...:SS.mmm".
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(:\d\d\.\d\d\d)"))) << lines[0];
    EXPECT_EQ(systemLog(), lines);
}

TEST_F(DiskLogTest, DisabledSwitchSilencesEveryLevelWithoutBuildingMessages) {
    // Replaces the reader that SetUp installed, so here the switch says that logging is disabled.
    DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(true); });
    const DiskLog log("S", "C");
    int built = 0;
    // Counts how often a message is built; a count of 0 shows that the switch is consulted before
    // any text is put together.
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
    // Not even an empty file or its folder entry may appear while logging is disabled.
    EXPECT_FALSE(fs::exists(fileOf(log)));
    EXPECT_TRUE(systemLog().empty());
}

TEST_F(DiskLogTest, DebugAndBetaNeverBuildTheirMessages) {
    const DiskLog log("S", "C");
    int built = 0;
    // Logging is enabled here, so it is the level itself that keeps the message from being built.
    log.debugLog([&] { return std::to_string(++built); });
    log.betaLog([&] { return std::to_string(++built); });
    DiskLog::flush();
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(fs::exists(fileOf(log)));
}

TEST_F(DiskLogTest, AppendingJoinsPrefixesWithAColon) {
    const DiskLog log("S", "C");
    // An empty prefix adds no separator, appending to "A" gives "A : B", and prefixed() replaces
    // the old prefix instead of extending it.
    EXPECT_EQ(log.appending("B").prefix(), "B");
    EXPECT_EQ(log.prefixed("A").appending("B").prefix(), "A : B");
    EXPECT_EQ(log.prefixed("A").prefixed("B").prefix(), "B");
    EXPECT_EQ(log.prefixed("A"), log); // equality is by id
}

// A removed folder is created again by the batch that finds it gone, so no
// line is lost.
TEST_F(DiskLogTest, RemovedFolderIsRecreatedWithoutLosingALine) {
    const DiskLog log("S", "C");
    log.log("one");
    DiskLog::flush();
    // The flush above puts "one" on disk first, so it goes with the folder and two lines are
    // expected at the end, not three.
    fs::remove_all(DiskLog::logsDirectoryURL());
    log.log("two");
    DiskLog::flush();
    // A further batch shows that the new file stays in use and is not created afresh for each
    // flush.
    log.log("three");
    DiskLog::flush();
    const auto lines = linesOf(readLogFile(fileOf(log)));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("two"));
    EXPECT_TRUE(lines[1].ends_with("three"));
}

namespace {

// A filter that holds the writer inside the line "hold" until released, so
// that a test can queue lines behind it.
class WriterGate {
public:
    // The returned function captures this, so the gate must outlive any writing by the log that
    // uses it. The tests declare the gate first and flush before they end.
    DiskLog::Filter filter() {
        return [this](std::string text) -> std::optional<std::string> {
            if (text == "hold") {
                std::unique_lock lock(mutex_);
                held_ = true;
                // Wakes waitUntilHeld(). The wait that follows gives up mutex_, which is what lets
                // waitUntilHeld() and release() get in.
                changed_.notify_all();
                changed_.wait(lock, [&] { return released_; });
            }
            return text;
        };
    }
    // Returns once the writer has taken the line "hold". Lines logged after that are sure to queue
    // behind it instead of joining its batch.
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        // Stays set, so the gate works once: a later "hold" would pass straight through.
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

} // namespace

TEST_F(DiskLogTest, FileRemovedWhileLinesAreQueuedIsCreatedAgainForThem) {
    WriterGate gate;
    const DiskLog log("S", "C", std::nullopt, gate.filter(), 10, false);
    log.log("before");
    // Makes sure the file exists before the writer is held, so that there is something to remove.
    DiskLog::flush();
    log.log("hold");
    gate.waitUntilHeld();
    log.log("queued 1");
    log.log("queued 2");
    fs::remove(fileOf(log));
    // Has to come before the flush, which waits for the writer and would not return while the gate
    // is closed.
    gate.release();
    DiskLog::flush();
    const auto lines = linesOf(readLogFile(fileOf(log)));
    // "before" went with the removed file; the held line and the two queued ones must all be in
    // the new one.
    ASSERT_EQ(lines.size(), 3u) << readLogFile(fileOf(log));
    EXPECT_TRUE(lines[0].ends_with("hold"));
    EXPECT_TRUE(lines[1].ends_with("queued 1"));
    EXPECT_TRUE(lines[2].ends_with("queued 2"));
}

// While the writer is held, callers go on: the queue takes lines up to its
// bound (16 MiB) and counts the rest as dropped; the next batch records the
// count in a line of its own.
TEST_F(DiskLogTest, FullQueueDropsAndCountsLinesWithoutBlockingCallers) {
    WriterGate gate;
    // The cap of 100 million bytes keeps the file from being emptied for its size, which the
    // default of 10 million would do before "after" is written.
    const DiskLog log("S", "C", std::nullopt, gate.filter(), 100, false);
    log.log("hold");
    gate.waitUntilHeld();
    // A line is a little over 1000 bytes, so 20'000 of them come to more than 20 million bytes
    // against a bound of 16'777'216. Some must be dropped, yet well over half fit.
    constexpr int kLines = 20'000;
    const std::string filler(1000, 'x');
    for (int i = 0; i < kLines; ++i) log.log("line " + std::to_string(i) + " " + filler); // 20 MB: returns at once
    gate.release();
    DiskLog::flush();
    log.log("after");
    DiskLog::flush();

    const auto lines = linesOf(readLogFile(fileOf(log)));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(lines[0].ends_with("hold"));
    // The group captures the number of dropped lines. In a raw string the \x escapes reach the
    // regex engine, which turns them into bytes.
    const std::regex droppedLine(R"(.* \[[^\]]+\] \xE2\x80\xA6 (\d+) lines dropped)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[1], match, droppedLine)) << lines[1];
    const int dropped = std::stoi(match[1]);
    // The file holds "hold", the count, the accepted lines and "after", in that order, so 10 lines
    // in it would mean 7 accepted.
    const int accepted = static_cast<int>(lines.size()) - 3; // hold, dropped count, after
    EXPECT_GT(dropped, 0);
    EXPECT_GT(accepted, kLines / 2);
    EXPECT_EQ(accepted + dropped, kLines);
    // The accepted lines are the first ones, in order; nothing after them is lost.
    for (int i = 0; i < accepted; ++i) {
        ASSERT_NE(lines[2 + i].find("] line " + std::to_string(i) + " x"), std::string::npos) << i;
    }
    EXPECT_TRUE(lines.back().ends_with("after"));
}

// The writer half of the next test, run in a child process.
TEST(DiskLogChild, WritesNumberedLines) {
    const char* count = std::getenv("WEXLO_DISKLOG_CHILD_LINES");
    if (!count) GTEST_SKIP() << "runs only as the child of SeveralProcessesAppendToOneFile";
    // The child is a fresh process and knows nothing of the reader and sink that the parent's
    // fixture installed, so it sets its own.
    DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
    platform::log::setSinkForTesting([](const platform::log::Entry&) {});
    // The file is the parent's, because WEXLO_HOME is inherited. Using the fixture here would move
    // the child to a folder of its own.
    const DiskLog log("S", "C");
    for (int i = 0; i < std::atoi(count); ++i) log.log("child " + std::to_string(i));
    // The process ends soon after this, so the lines must be on disk before the test returns.
    DiskLog::flush();
}

// The child half of the next test: logs with the switch read from the real
// standard defaults of its domain.
TEST(DiskLogChild, LogsWithSwitchFromStandardDefaults) {
    if (!std::getenv("WEXLO_DISKLOG_CHILD_SWITCH")) GTEST_SKIP() << "runs only as a child";
    // Selects the domain the parent wrote to, before the first line is logged. The switch reader
    // is left alone here, as reading the real setting is the point.
    platform::defaults::Defaults::setStandardDomain("wexlo-disklog-switch");
    platform::log::setSinkForTesting([](const platform::log::Entry&) {});
    const DiskLog log("S", "Switched");
    // Despite its text, this line is expected in the file when the parent has turned the switch
    // off.
    log.log("should not be written");
    DiskLog::flush();
}

TEST_F(DiskLogTest, DisableSwitchInStandardDefaultsSilencesTheProcess) {
    auto defaults = platform::defaults::Defaults::open("wexlo-disklog-switch",
                                                       platform::paths::preferencesDirectory());
    defaults->setValue(true, "WMDisableDiskLog");
    // Each setting gets a new process. A status of 0 also rules out that the file is missing
    // because the child crashed.
    ASSERT_EQ(runChildTest("DiskLogChild.LogsWithSwitchFromStandardDefaults", {"WEXLO_DISKLOG_CHILD_SWITCH=1"}), 0);
    EXPECT_FALSE(fs::exists(DiskLog::logsDirectoryURL() / "S" / "Switched.log"));

    // The counterpart proves that the file was absent because of the switch and not because the
    // child never logs.
    defaults->setValue(false, "WMDisableDiskLog");
    ASSERT_EQ(runChildTest("DiskLogChild.LogsWithSwitchFromStandardDefaults", {"WEXLO_DISKLOG_CHILD_SWITCH=1"}), 0);
    EXPECT_TRUE(fs::exists(DiskLog::logsDirectoryURL() / "S" / "Switched.log"));
}

TEST_F(DiskLogTest, SeveralProcessesAppendToOneFileWithoutLosingLines) {
    constexpr int kLines = 2000;
    const DiskLog log("S", "C");
    // The parent's lines are logged between starting the child and waiting for it, so both
    // processes can be writing to the file at the same time.
    const int status = runChildTest("DiskLogChild.WritesNumberedLines",
                                    {"WEXLO_DISKLOG_CHILD_LINES=" + std::to_string(kLines)}, [&] {
                                        for (int i = 0; i < kLines; ++i) log.log("parent " + std::to_string(i));
                                        DiskLog::flush();
                                    });
    ASSERT_EQ(status, 0);

    const auto lines = linesOf(readLogFile(fileOf(log)));
    ASSERT_EQ(lines.size(), 2u * kLines);
    // The match covers the whole line, so two lines run together or a torn one would fail even if
    // the count came out right.
    const std::regex shape(R"(.+ \[[^\]]+\] (parent|child) \d+)");
    int parent = 0, child_ = 0;
    for (const auto& line : lines) {
        ASSERT_TRUE(std::regex_match(line, shape)) << line;
        (line.find("] parent ") != std::string::npos ? parent : child_)++;
    }
    EXPECT_EQ(parent, kLines);
    EXPECT_EQ(child_, kLines);
}

// The writer half of the next test: a file-size limit cuts its first batch
// short, as a full disk would; then the limit is lifted.
TEST(DiskLogChild, WritesPastAFileSizeLimit) {
    const char* limit = std::getenv("WEXLO_DISKLOG_CHILD_FILE_LIMIT");
    if (!limit) GTEST_SKIP() << "runs only as the child of LineCutShortByAFullDiskIsEndedBeforeTheNextLines";
    DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
    platform::log::setSinkForTesting([](const platform::log::Entry&) {});
    ::signal(SIGXFSZ, SIG_IGN); // writes past the limit fail with EFBIG instead
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    // Lowering the soft limit alone keeps the hard one in place, so the process may raise it again
    // below. The limit holds for the whole process, which is why this runs in a child.
    rlimit cut = original;
    cut.rlim_cur = std::strtoul(limit, nullptr, 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cut), 0);
    const DiskLog log("S", "C");
    for (int i = 0; i < 10; ++i) log.log("cut " + std::to_string(i) + " " + std::string(60, 'x'));
    // The cut batch has to be written while the limit is in force, so this flush must come before
    // the limit is lifted.
    DiskLog::flush();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);
    log.log("after 1");
    log.log("after 2");
    DiskLog::flush();
}

TEST_F(DiskLogTest, LineCutShortByAFullDiskIsEndedBeforeTheNextLines) {
    const DiskLog log("S", "C");
    ASSERT_EQ(runChildTest("DiskLogChild.WritesPastAFileSizeLimit", {"WEXLO_DISKLOG_CHILD_FILE_LIMIT=250"}), 0);
    const std::string text = readLogFile(fileOf(log));
    ASSERT_GT(text.size(), 250u);
    // With a limit of 250 bytes, index 249 is the last byte written under it. Index 250 is the
    // first one written afterwards and must end the fragment.
    EXPECT_NE(text[249], '\n') << "the limit should fall inside a line: " << text;
    EXPECT_EQ(text[250], '\n') << text;

    const auto lines = linesOf(text);
    const std::regex whole(R"([^\[]+ \[child-test\] (cut \d x{60}|after \d))");
    // Two whole "cut" lines, the fragment of a third and the two "after" lines; the remaining
    // "cut" lines found no room and are lost.
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_TRUE(std::regex_match(lines[0], whole)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], whole)) << lines[1];
    EXPECT_FALSE(std::regex_match(lines[2], whole)) << "the fragment: " << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], whole)) << lines[3];
    EXPECT_TRUE(lines[3].ends_with("] after 1"));
    EXPECT_TRUE(std::regex_match(lines[4], whole)) << lines[4];
}

// When the log folder cannot be created, lines go to the user's private
// temporary folder, and back to the real folder as soon as it can be made.
class DiskLogFallbackTest : public DiskLogTest {
protected:
    void SetUp() override {
        // The base sets WEXLO_HOME first; the obstacle then blocks the data folder below that same
        // root.
        DiskLogTest::SetUp();
        fs::create_directories(temporary_);
        environment_.set("TMPDIR", temporary_.string());
        // A file where the data folder belongs: nothing below it can be created.
        std::ofstream(obstacle_) << "x";
    }

    // These initializers use root_ from the base and one another, so their order matters:
    // fallback_ is built from temporary_.
    const fs::path temporary_ = root_.path() / "tmp";
    const fs::path obstacle_ = root_.path() / "data";
    // The effective user id is part of the name, so two users sharing a temporary folder get
    // different ones: id 1000 gives "wexlo-1000".
    const fs::path fallback_ = temporary_ / ("wexlo-" + std::to_string(::geteuid()));
};

TEST_F(DiskLogFallbackTest, LinesGoToAPrivateFolderUntilTheRealOneCanBeMade) {
    const DiskLog log("S", "C");
    log.log("first");
    DiskLog::flush();
    const fs::path fallbackFile = fallback_ / "Logs/S/C.log";
    auto lines = linesOf(readLogFile(fallbackFile));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("first"));
    struct stat info {};
    // lstat does not follow a symbolic link, so the mode and owner checked are those of the entry
    // itself.
    ASSERT_EQ(::lstat(fallback_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    fs::remove(obstacle_);
    log.log("second");
    DiskLog::flush();
    lines = linesOf(readLogFile(fileOf(log)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("second"));
    // The earlier line stays where it was written: it is not moved to the real file, and "second"
    // is not written twice.
    EXPECT_EQ(linesOf(readLogFile(fallbackFile)).size(), 1u);
}

TEST_F(DiskLogFallbackTest, FolderOfAnotherUserOrWritableByOthersIsRefused) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
    };
    std::vector<Case> cases = {{"writable by others", 0777, ::geteuid()}, {"writable by its group", 0770, ::geteuid()}};
    // Giving a folder to another user takes root's rights, so this case is left out for other
    // users.
    if (::geteuid() == 0) cases.push_back({"another user's", 0700, 65534});
    const DiskLog log("S", "C");
    for (const auto& [name, mode, owner] : cases) {
        fs::remove_all(fallback_);
        ASSERT_EQ(::mkdir(fallback_.c_str(), 0700), 0);
        // mkdir applies the umask, which would turn 0777 into 0755 under a umask of 022; chmod
        // sets the exact mode.
        ASSERT_EQ(::chmod(fallback_.c_str(), mode), 0);
        if (owner != ::geteuid()) {
            ASSERT_EQ(::chown(fallback_.c_str(), owner, static_cast<gid_t>(-1)), 0);
        }
        log.log(name);
        DiskLog::flush();
        // The real folder is blocked as well, so the line is lost rather than written to a folder
        // that others control.
        EXPECT_TRUE(fs::is_empty(fallback_)) << name;
        struct stat info {};
        ASSERT_EQ(::lstat(fallback_.c_str(), &info), 0);
        // A refused folder is left as found, with neither its mode nor its owner put right.
        EXPECT_EQ(info.st_mode & 0777, mode) << name;
        EXPECT_EQ(info.st_uid, owner) << name;
    }
}

namespace {

// 5 March 2024, 14:07:09 local time, plus `fraction` of a second.
Date localDateInMarch2024(double fraction = 0) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 14;
    local.tm_min = 7;
    local.tm_sec = 9;
    // A negative value lets mktime work out whether daylight saving time applies. The time is read
    // as local, so the formatted hour is the same in any time zone.
    local.tm_isdst = -1;
    return Date::fromUnixTime(static_cast<double>(std::mktime(&local)) + fraction);
}

} // namespace

TEST(DateFormats, FilenameFormIsFixedAndLogFormGainsMilliseconds) {
    // 0.25 has an exact binary form, so the milliseconds are 250 without any rounding.
    const Date date = localDateInMarch2024(0.25);
    EXPECT_EQ(formattedForFilename(date), "05-03-2024_14;07");

    const auto plain = formattedForLog(date);
    auto precise = formattedForLog(date, true);
    const auto at = precise.find(".250");
    ASSERT_NE(at, std::string::npos) << precise;
    // The layout of the log form is not spelled out. The test checks that the milliseconds follow
    // the seconds, and that cutting these four characters gives the plain form.
    EXPECT_EQ(precise.substr(at - 2, 2), "09");
    EXPECT_EQ(precise.erase(at, 4), plain);
    EXPECT_EQ(formattedForLog(date, false), plain);
}

TEST(DateFormats, TimeIntervalSwitchesToMinutesAtSixtySecondsBeforeRounding) {
    const Date start = Date::fromUnixTime(1700000000.0);
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {12.345, "12.345"}, {59.9996, "60.000"}, {60.0, "1m0s"}, {125.7, "2m5s"}, {3601.0, "60m1s"}, {-2.5, "-2.500"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formattedTimeInterval(start.addingTimeInterval(c.seconds), start), c.text) << c.seconds;
}

TEST(DateFormats, TimeForLogShowsTheTimeOfDayWithoutTheDate) {
    const auto text = formattedTimeForLog(localDateInMarch2024());
    // Leaving out the hour lets both a 12-hour and a 24-hour clock pass.
    EXPECT_NE(text.find("07:09"), std::string::npos) << text;
    EXPECT_EQ(text.find("2024"), std::string::npos) << text;
    EXPECT_EQ(text.find("24"), std::string::npos) << text;
}
