// The log-collector step over temporary folders, a scripted journal and
// scripted power sources; its archive is read back with libarchive.

#include "feedback-core/Diagnosis/LogArchive.hpp"
#include "feedback-core/Diagnosis/LogCollectorStep.hpp"

#include "WexBase/ValueJSON.hpp"
#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include "ScriptedJournal.hpp"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

using namespace TellkitCore;
using TellkitCoreTesting::ScriptedJournal;

namespace {


// A missing file and an empty one both read as an empty string.
std::string readText(const std::filesystem::path& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Path -> contents of every file in a gzip cpio archive.
std::map<std::string, std::string> unpack(const WexBase::Data& bytes) {
    std::map<std::string, std::string> files;
    archive* reader = archive_read_new();
    archive_read_support_filter_gzip(reader);
    archive_read_support_format_cpio(reader);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_EQ(archive_read_open_memory(reader, bytes.data(), bytes.size()), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        // Sized from the entry's header, so archive_read_data can fill it in one call. This must
        // happen before the next header is read, which moves past the data.
        std::string contents(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
        if (!contents.empty()) archive_read_data(reader, contents.data(), contents.size());
        // Folders and other special entries are skipped, so the map holds regular files only.
        if (archive_entry_filetype(entry) == AE_IFREG) files[archive_entry_pathname(entry)] = contents;
    }
    // The reader also takes uncompressed input, so opening alone does not prove compression; this
    // does. It must come before the reader is freed.
    EXPECT_EQ(archive_filter_code(reader, 0), ARCHIVE_FILTER_GZIP);
    archive_read_free(reader);
    return files;
}

struct LogStepFixture : ::testing::Test {
    // A switch is on when its key is in the map; the bool beside it is not read, so leave a key
    // out to keep its phase running. The fixed time makes the journal window and the archive name
    // predictable, and the computer name holds a space, a colon and a slash that must be replaced
    // in file names.
    LogCollectorStep::Options options(std::map<std::string, bool> switches = {}) {
        return {.logsDirectory = folder.path() / "Logs",
                .archiveDirectory = folder.path() / "Library" / "ArchivedLogs",
                .journal = journal,
                .accessoryPowerSources =
                    [] {
                        // Three accessories, so the files written for them are numbered 1 to 3.
                        return std::optional<std::vector<WexBase::Value::Dictionary>>(
                            {{{"Name", "Buds"}}, {{"Name", "Case"}}, {{"Name", "Mouse"}}});
                    },
                .hostPowerSources =
                    [] { return std::optional<std::vector<WexBase::Value::Dictionary>>({{{"Name", "InternalBattery-0"}}}); },
                .defaultsSwitch = [switches](std::string_view key) { return switches.contains(std::string(key)); },
                .computerName = "Lab Mac: Desk/2",
                .now = [] { return WexBase::Date::fromUnixTime(1700000000); }};
    }

    WexTesting::TemporaryFolder folder;
    std::shared_ptr<ScriptedJournal> journal = std::make_shared<ScriptedJournal>();
};

} // namespace

// A space becomes an underscore, a colon a semicolon, and both slashes a hyphen, so the name turns
// into "Lab_Mac;_Desk-2-x" and a hyphen joins it to the time.
TEST(LogCollectorStepNames, FileNameIDReplacesWhatFileNamesCannotHold) {
    const auto id = LogCollectorStep::fileNameID("Lab Mac: Desk/2\\x", WexBase::Date::now());
    EXPECT_EQ(id.rfind("Lab_Mac;_Desk-2-x-", 0), 0u) << id;
    // The time is the current one, so only its length is compared: the pattern text is as long as
    // what it produces, 16 characters after an 18-character prefix.
    EXPECT_EQ(id.size(), std::string("Lab_Mac;_Desk-2-x-").size() + std::string("dd-MM-yyyy_HH;mm").size());
}

TEST_F(LogStepFixture, PacksTheLogsTheJournalAndThePowerSources) {
    std::filesystem::create_directories(folder.path() / "Logs");
    std::ofstream(folder.path() / "Logs" / "Bluetooth.log") << "a line\n";
    // Each entry names its program in a different field: the syslog identifier, the command name
    // or the executable path. The first and third must be kept and firefox dropped. The byte 0xff
    // is not valid UTF-8.
    journal->entries = {
        {1700000000000000, {{"SYSLOG_IDENTIFIER", "wexlohelper"}, {"MESSAGE", "ours \xff"}}},
        {1700000000000001, {{"_COMM", "firefox"}, {"MESSAGE", "not ours"}}},
        {1700000000000002, {{"_EXE", "/usr/libexec/WexIMDService"}, {"MESSAGE", "ours too"}}},
    };
    auto step = std::make_shared<LogCollectorStep>(options());
    const auto bytes = step->onQueueCollectLogs();
    // Journal times are in microseconds: 1700000000 seconds becomes 1700000000000000, and
    // 600000000 less is ten minutes earlier.
    EXPECT_EQ(journal->queries.back().since, 1700000000000000ULL - 600000000ULL);
    EXPECT_EQ(step->outputURL().filename().string().rfind("WexloLogs-Lab_Mac;_Desk-2-", 0), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(step->outputURL().c_str(), &info), 0);
    // The mask drops the file-type bits; what remains must let only the owner read and write the
    // archive.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto files = unpack(bytes);
    EXPECT_EQ(files.at("Bluetooth.log"), "a line\n");
    const std::string journalName = step->unifiedLogsURL().filename().string();
    // The journal is stored as one JSON object per line, so each line is parsed on its own.
    std::istringstream lines(files.at(journalName));
    std::vector<std::string> messages;
    for (std::string line; std::getline(lines, line);) {
        messages.push_back(*WexBase::ValueJSON::read(line)["MESSAGE"].stringValue());
    }
    // The invalid byte comes back as U+FFFD, whose UTF-8 form is EF BF BD, and the entries keep
    // their order.
    EXPECT_EQ(messages, (std::vector<std::string>{"ours \xEF\xBF\xBD", "ours too"}));
    // Numbering starts at 1, so three accessories give a 3.plist and no 4.plist.
    EXPECT_EQ(files.count("PowerSources/Accessories/3.plist"), 1u);
    EXPECT_EQ(files.count("PowerSources/Accessories/4.plist"), 0u);
    EXPECT_NE(files.at("PowerSources/Host/1.plist").find("InternalBattery-0"), std::string::npos);
    EXPECT_TRUE(files.at("PowerSources/Host/1.plist").ends_with("</plist>\n"));
}

TEST_F(LogStepFixture, ASecondRunDeletesTheFirstRunsFilesAndTheSwitchesSkipPhases) {
    auto first = std::make_shared<LogCollectorStep>(options());
    first->onQueueCollectLogs();
    // Works only because the first run has created the Logs folder; nothing in this test makes it.
    std::ofstream(folder.path() / "Logs" / "Audio.log") << "kept\n";
    ASSERT_TRUE(std::filesystem::exists(first->unifiedLogsURL()));

    // With both phases switched off, the second run writes no journal or power-source files of its
    // own, so any found afterwards would be left from the first run.
    auto second = std::make_shared<LogCollectorStep>(
        options({{"WFDisableUnifiedLogsCollection", true}, {"WFDisablePowerSourcesCollection", true}}));
    const auto files = unpack(second->onQueueCollectLogs());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Logs" / "PowerSources"));
    EXPECT_FALSE(std::filesystem::exists(first->unifiedLogsURL()));
    std::vector<std::string> names;
    for (const auto& [name, contents] : files) names.push_back(name);
    // A file the step did not write survives the clean-up and is packed.
    EXPECT_EQ(names, std::vector<std::string>{"Audio.log"});
    // Only the newest archive stays (the same name when made in the same minute).
    std::size_t archives = 0;
    for (const auto& entry : std::filesystem::directory_iterator(second->outputURL().parent_path())) {
        archives += entry.path().extension() == ".zip";
    }
    EXPECT_EQ(archives, 1u);
}

TEST_F(LogStepFixture, TheJournalIsCutAtALineEndBelowItsLimit) {
    WexTesting::LogLines logs;
    // 120 messages of 102400 bytes come to 12288000 bytes, which must stay above journalSizeLimit
    // for the cut to happen.
    const std::string message(100 * 1024, 'm');
    for (int i = 0; i < 120; ++i) journal->entries.push_back({1, {{"_COMM", "Wexlo"}, {"MESSAGE", message}}});
    auto step = std::make_shared<LogCollectorStep>(options({{"WFDisablePowerSourcesCollection", true}}));
    step->onQueueCollectLogs();
    const std::string text = readText(step->unifiedLogsURL());
    EXPECT_LT(text.size(), LogCollectorStep::journalSizeLimit);
    // A line is slightly longer than its message, so a cut after the last line that fits ends less
    // than two messages below the limit.
    EXPECT_GT(text.size(), LogCollectorStep::journalSizeLimit - 2 * message.size());
    // The last line must be a complete JSON object, not one broken off in the middle.
    EXPECT_TRUE(text.ends_with("}\n"));
    EXPECT_TRUE(logs.contains("Unified logs cut at"));

    // The entries are still there, but read now returns false before visiting one. The step must
    // carry on and leave the journal text empty instead of throwing.
    journal->available = false;
    auto without = std::make_shared<LogCollectorStep>(options({{"WFDisablePowerSourcesCollection", true}}));
    without->onQueueCollectLogs();
    EXPECT_EQ(readText(without->unifiedLogsURL()), "");
    EXPECT_TRUE(logs.contains("No journal to read"));
}

// A hard link to a file elsewhere, a link, a FIFO and a file past the size
// limit stay out, each named in the note; what fits is packed whole.
TEST_F(LogStepFixture, PacksOnlyOwnSingleLinkFilesWithinItsLimitAndNamesWhatItLeftOut) {
    const auto logs = folder.path() / "Logs";
    std::filesystem::create_directories(logs / "Old");
    // Lies outside the Logs folder, so its text could reach the archive only through one of the
    // two links below.
    std::ofstream(folder.path() / "key") << "secret";
    std::filesystem::create_hard_link(folder.path() / "key", logs / "linked.log");
    std::filesystem::create_symlink(folder.path() / "key", logs / "symlink.log");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so packing
    // it like a plain file would hang the test.
    ASSERT_EQ(::mkfifo((logs / "pipe").c_str(), 0600), 0);
    std::ofstream(logs / "Old" / "small.log") << "fits\n";
    std::ofstream(logs / "large.log") << std::string(20, 'x');
    // Giving a file to another user needs root, so that case is made and checked only when the
    // tests run as root.
    const bool root = ::geteuid() == 0;
    if (root) {
        std::ofstream(logs / "theirs.log") << "not ours";
        ASSERT_EQ(::chown((logs / "theirs.log").c_str(), 65534, 65534), 0);
    }

    std::atomic<bool> stop{false};
    const auto output = folder.path() / "out.zip";
    // With a limit of 10 bytes, the 5 bytes of small.log fit and the 20 of large.log do not, in
    // whichever order they are met.
    const auto summary = LogArchive::pack(logs, output, stop, {.maximumContentBytes = 10});
    std::ifstream archive(output, std::ios::binary);
    const auto files = unpack(WexBase::Data(std::istreambuf_iterator<char>(archive), std::istreambuf_iterator<char>()));

    // The summary counts only the packed logs: the note is in the archive too but adds to neither
    // files nor bytes.
    EXPECT_EQ(summary.files, 1u);
    EXPECT_EQ(summary.bytes, 5u);
    std::vector<std::string> packed;
    for (const auto& [name, contents] : files) packed.push_back(name);
    EXPECT_EQ(packed, (std::vector<std::string>{"LeftOut.txt", "Old/small.log"}));
    const std::string& note = files.at("LeftOut.txt");
    for (const auto& line : {"linked.log: has 2 links", "symlink.log: a link", "pipe: not a regular file",
                             "large.log: 20 bytes would pass the archive's limit"}) {
        EXPECT_NE(note.find(line), std::string::npos) << line << " in " << note;
    }
    if (root) EXPECT_NE(note.find("theirs.log: belongs to another user"), std::string::npos) << note;
    // Four entries are left out in a normal run, and theirs.log makes a fifth as root.
    EXPECT_EQ(summary.leftOut.size(), root ? 5u : 4u);
}

TEST_F(LogStepFixture, AStoppedStepFailsAndLeavesNoArchive) {
    std::filesystem::create_directories(folder.path() / "Logs");
    std::ofstream(folder.path() / "Logs" / "Bluetooth.log") << "a line\n";
    // Set before packing starts, so pack has to notice it and throw without leaving an output
    // file.
    std::atomic<bool> stop{true};
    const auto output = folder.path() / "out.zip";
    EXPECT_THROW(LogArchive::pack(folder.path() / "Logs", output, stop), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(output));

    auto step = std::make_shared<LogCollectorStep>(options());
    // A stop that comes before the run still counts: collecting must throw, not clear the request
    // and start.
    step->stop();
    EXPECT_THROW(step->onQueueCollectLogs(), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(step->outputURL()));
    EXPECT_FALSE(step->isStoppable());
    EXPECT_EQ(step->preferredFileExtension(), "zip");
}
