// The crash-report step over a temporary folder and a scripted journal.

#include "feedback-core/Diagnosis/CollectCrashReportsStep.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include "ScriptedJournal.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

using namespace TellkitCore;
using TellkitCoreTesting::ScriptedJournal;

namespace {


// Runs the crash-report step over files in a temporary folder and entries in a scripted journal,
// then compares the names and bytes it returns. Each test fills both sources first and builds the
// step afterwards, because collect() and run() read what is there at that time. The order of the
// write() calls is part of the input: reports come back newest first, so a file written later
// ranks higher. collect() is called directly for selection and naming, while run() is used for the
// JSON document, the queue of the completion and the running flag.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    // Creation stamps must differ for the order to be defined.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Reduces reports to their names in the order given, so one vector comparison checks selection and
// sorting together.
std::vector<std::string> namesOf(const std::vector<CollectCrashReportsStep::Report>& reports) {
    std::vector<std::string> names;
    for (const auto& report : reports) names.push_back(report.name);
    return names;
}

} // namespace

TEST(CollectCrashReportsStep, TakesTheFourNewestReportsOfOurProcesses) {
    WexTesting::TemporaryFolder folder;
    WexTesting::LogLines logs;
    const auto root = folder.path();
    write(root / "WexloHelper-1.crash", "oldest");
    write(root / "Other-App.crash", "not ours");
    write(root / "sub" / "wexstatsservice-2.crash", "in a subfolder");
    // Upper case still matches, as the expected list below shows, so names are compared without
    // regard to case.
    write(root / "WEXLOHELPER-3.crash", "three");
    ::mkfifo((root / "Wexlo-fifo.crash").c_str(), 0600);
    // The link bears a matching name and points at a matching file. Following it would count the
    // oldest report twice and raise the total to seven.
    std::filesystem::create_symlink(root / "WexloHelper-1.crash", root / "Wexlo-link.crash");
    write(root / "PlaybackRelay-4.crash", "four");
    write(root / "Wexlo-5.crash", "five");
    // One byte over the limit, and written last, so it takes the first of the four places and then
    // yields no report.
    write(root / "big-Wexlo.crash", std::string(CollectCrashReportsStep::maximumReportSize + 1, 'x'));

    auto journal = std::make_shared<ScriptedJournal>();
    CollectCrashReportsStep step({.directory = root, .journal = journal});
    const auto reports = step.collect();
    // Six matching regular files: the four newest, newest first; the
    // oversized one is left out after it was counted.
    EXPECT_EQ(namesOf(reports), (std::vector<std::string>{"Wexlo-5.crash", "PlaybackRelay-4.crash", "WEXLOHELPER-3.crash"}));
    // The payload is the raw file content, with nothing added or converted.
    EXPECT_EQ(reports[0].payload, (WexBase::Data{'f', 'i', 'v', 'e'}));
    // Nine entries were made. Other-App, the fifo and the link drop out, which leaves six, the one
    // in the subfolder included.
    EXPECT_TRUE(logs.contains("Found 6 reports, limiting output to 4"));
    EXPECT_TRUE(logs.contains("Error reading file at " + (root / "big-Wexlo.crash").string()));
    EXPECT_TRUE(logs.contains("Produced 4 report file(s)"));
    ASSERT_EQ(journal->queries.size(), 1u);
    EXPECT_EQ(journal->queries[0].matches, std::vector<std::string>{"MESSAGE_ID=fc2e22bc6ee647b6b90729ab34a250b1"});
}

TEST(CollectCrashReportsStep, CoreDumpsOfOurExecutablesCountAsReports) {
    WexTesting::TemporaryFolder folder;
    write(folder.path() / "Wexlo-old.crash", "file");
    auto journal = std::make_shared<ScriptedJournal>();
    // Journal stamps here are microseconds since the epoch. Adding 1000000 puts the core dump one
    // second after the file written above, so it must sort first.
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    journal->entries = {
        {now + 1000000, {{"COREDUMP_COMM", "WexIMDService"}, {"COREDUMP_PID", "42"}, {"MESSAGE", "Process 42 dumped core."}}},
        {now + 2000000, {{"COREDUMP_COMM", "firefox"}, {"MESSAGE", "not ours"}}},
    };
    CollectCrashReportsStep step({.directory = folder.path(), .journal = journal});
    const auto reports = step.collect();
    ASSERT_EQ(reports.size(), 2u);
    // The name carries whole seconds: with now at 5300000 the entry is stamped 6300000, and both
    // sides give 6.
    EXPECT_EQ(reports[0].name, "coredump-WexIMDService-42-" + std::to_string(now / 1000000 + 1) + ".txt");
    EXPECT_EQ(std::string(reports[0].payload.begin(), reports[0].payload.end()), "Process 42 dumped core.");
    EXPECT_EQ(reports[1].name, "Wexlo-old.crash");
}

TEST(CollectCrashReportsStep, ReportsTheJSONDocumentOnTheMainQueue) {
    WexTesting::TemporaryFolder folder;
    write(folder.path() / "Wexlo.crash", "AB");
    auto empty = std::make_shared<ScriptedJournal>();
    const auto runStep = [&](const std::filesystem::path& directory) {
        auto step = std::make_shared<CollectCrashReportsStep>(
            CollectCrashReportsStep::Options{.directory = directory, .journal = empty});
        WexTesting::Inbox<std::string> payloads;
        step->run(Feedback(), [&](DiagnosisStep::Result result) {
            EXPECT_TRUE(platform::dispatch::mainQueue().isCurrent());
            // std::get throws if the step delivered an exception, so a failure cannot pass for an
            // empty document.
            const auto& bytes = std::get<WexBase::Data>(result);
            payloads.push(std::string(bytes.begin(), bytes.end()));
        });
        EXPECT_TRUE(step->isRunning());
        const auto values = payloads.waitFor(1);
        // The value can be in the inbox while the block that delivered it is still running.
        // Passing an empty block through the main queue lets that block finish before the flag is
        // read.
        platform::dispatch::mainQueue().sync([] {});
        EXPECT_FALSE(step->isRunning());
        return values.empty() ? std::string("<none>") : values[0];
    };
    // The bytes 0x41 0x42 encode to "QUI=", with one padding character because two bytes fall one
    // short of a group of three.
    EXPECT_EQ(runStep(folder.path()), R"([{"name":"Wexlo.crash","payload":"QUI="}])");
    // A folder that does not exist counts as having no reports: the result is an empty array, not
    // an error.
    EXPECT_EQ(runStep(folder.path() / "missing"), "[]");

    Feedback feedback;
    EXPECT_FALSE(CollectCrashReportsStep::shouldRun(feedback));
    feedback.reason.crashLogs = Feedback::Requirement::required;
    EXPECT_TRUE(CollectCrashReportsStep::shouldRun(feedback));
    const auto type = DiagnosisStepType::of<CollectCrashReportsStep>();
    EXPECT_EQ(type.fileName, "Crash Logs");
    EXPECT_EQ(type.title(), "Crash Logs");
    EXPECT_EQ(type.make()->preferredFileExtension(), "json");
}
