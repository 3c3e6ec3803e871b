/*
 * Runs the diagnostics step against real child processes and checks what it delivers. The fixture
 * copies programs under service names, starts them, and builds a step on its own defaults, folders
 * and source of start times. The first test follows a full run from discovery to the zip handed
 * over on the main queue; the next two also call single stages directly, to reach a reused pid and
 * a failed archive. The start-time hook is the lever they share: through it a test can end a
 * process in mid-run or make a pid look like a different process.
 */
#include "Wexlo/Diagnostics/ProcessDiagnosticsStep.hpp"

#include "Wexlo/Diagnostics/ProcessDiagnosticsError.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/ValueJSON.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/PosixError.hpp"
#include "platform/xpc/XPCPeer.hpp"
#include "testing/TemporaryFolder.hpp"

#include <fmt/format.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace Wexlo {
namespace {

namespace fs = std::filesystem;
using TellkitCore::Feedback;

struct ArchiveEntry {
    mode_t mode = 0;
    bool directory = false;
    std::string contents;
};

// Unpacks the zip in memory into a map from path to entry, so the checks can look entries up by
// name.
std::map<std::string, ArchiveEntry> readZip(const WexBase::Data& bytes) {
    std::map<std::string, ArchiveEntry> entries;
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    // A non-fatal check, because the fatal form returns without a value and can't be used in a
    // function that returns one.
    EXPECT_EQ(archive_read_open_memory(reader, bytes.data(), bytes.size()), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        ArchiveEntry read;
        // Permission bits only, without the file type, so they compare directly with 0700 and
        // 0600.
        read.mode = archive_entry_perm(entry);
        read.directory = archive_entry_filetype(entry) == AE_IFDIR;
        char chunk[65536];
        // One read may return only part of an entry, so the loop appends until it gets 0 at the
        // end or a negative number on an error.
        la_ssize_t count = 0;
        while ((count = archive_read_data(reader, chunk, sizeof chunk)) > 0) read.contents.append(chunk, count);
        // The reader reuses the entry for the next header, so the path is copied out now.
        entries[archive_entry_pathname(entry)] = std::move(read);
    }
    archive_read_free(reader);
    return entries;
}

// The reason requires logs, as the step's condition asks. The subject is left to the caller
// because names in it move those processes to the front of the selection.
Feedback slowFeedback(const std::string& subject) {
    Feedback feedback;
    feedback.reason.id = 9;
    feedback.reason.title = "Performance";
    feedback.reason.appLogs = Feedback::Requirement::required;
    feedback.subject = subject;
    return feedback;
}

// The suite's services stand-ins: the test target copied under service
// names, plus a program without our identity under a service name.
class ProcessDiagnosticsStepTest : public ::testing::Test {
protected:
    WexTesting::TemporaryFolder folder;
    // Opened from the folder's path, so folder must stay declared above it: members are
    // initialised in order of declaration.
    std::shared_ptr<platform::defaults::Defaults> defaults =
        platform::defaults::Defaults::open("diagnostics", folder.path());
    // Kept in the order of the start calls; the first test relies on index 1 being
    // WexStatsService.
    std::vector<platform::posix::ChildProcess> services;
    std::map<std::string, pid_t> pids;
    // Added to a process's start time, to fake a reused pid.
    std::mutex offsetsLock;
    // Keyed by pid. Looking up a pid that is not there inserts 0, so unlisted processes keep their
    // real start time; as even a lookup can change the map, it needs the lock.
    std::map<pid_t, std::uint64_t> offsets;

    void SetUp() override {
        fs::create_directory(folder.path() / "installed");
        fs::create_directory(folder.path() / "tmp");
        start("ClassicPeerAgent", WEXLO_DIAGNOSTICS_TARGET);
        start("WexStatsService", WEXLO_DIAGNOSTICS_TARGET);
        // Carries a service's name but is a plain system program, so discovery must leave it out.
        start("SystemAssist", "/bin/sleep");
        // Two places for three discoverable processes, this test program included, so the limit
        // takes effect.
        defaults->setValue(2, "WFProcessDiagnosticsMaxTargets");
        defaults->setValue(1, "WFProcessDiagnosticsSampleDurationSeconds");
    }

    void start(const std::string& name, const fs::path& program) {
        const auto copy = folder.path() / "installed" / name;
        fs::copy_file(program, copy);
        platform::posix::SpawnOptions options;
        options.arguments = {copy.string(), "600"};
        options.output = platform::posix::ChildStream::null;
        options.error = platform::posix::ChildStream::null;
        services.push_back(platform::posix::ChildProcess::spawn(options));
        const pid_t pid = services.back().pid();
        pids[name] = pid;
        // Discovery reads the executable, which is the copy once exec is done.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::error_code error;
        // Until exec is done the link still names the test program. With the error argument a
        // failed read yields an empty path and no exception, so the loop simply tries again.
        while (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) != copy &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::shared_ptr<ProcessDiagnosticsStep> makeStep(std::function<void(pid_t)> beforeRead = {}) {
        ProcessDiagnosticsStep::Options options;
        // A plain pointer: the fixture owns the defaults and must outlive the step.
        options.defaults = defaults.get();
        options.temporaryDirectory = folder.path() / "tmp";
        options.toolsDirectory = WEXLO_DIAGNOSTICS_TOOLS;
        options.policy = std::make_shared<platform::xpc::PeerPolicy>(
            std::vector<fs::path>{folder.path() / "installed"}, ::geteuid(), WexBase::BuildIdentity::teamIdentifier());
        // Captures the fixture itself, so the step must not read start times after the fixture is
        // gone.
        options.startTime = [this, beforeRead](pid_t pid) {
            // Called before the lock is taken, because the hook may block: the first test waits
            // there for a process to end.
            if (beforeRead) beforeRead(pid);
            std::lock_guard guard(offsetsLock);
            return platform::xpc::XPCPeer::inspect({}, ::geteuid(), pid).startTime + offsets[pid];
        };
        return std::make_shared<ProcessDiagnosticsStep>(options);
    }
};

TEST_F(ProcessDiagnosticsStepTest, ArchivesReportsOfLiveProcessesAndSkipsOneThatExits) {
    // The statistics service ends after its second command.
    const pid_t stats = pids["WexStatsService"];
    int statsReads = 0;
    auto step = makeStep([&](pid_t pid) {
        // The count rises only for the statistics service, since the first condition ends the
        // check for other pids. Exactly the third read goes on to the kill, so it happens once.
        if (pid != stats || ++statsReads != 3) return;
        services[1].signal(SIGKILL);
        // Reaping matters: until then the killed process would remain as a zombie with its pid
        // still in /proc.
        services[1].wait();
    });
    std::promise<TellkitCore::DiagnosisStep::Result> delivered;
    std::atomic<bool> onMain{false};
    // The subject names both services, so they take the two places ahead of this test program.
    step->run(slowFeedback("ClassicPeerAgent and WexStatsService are slow"), [&](auto result) {
        // Set before the promise is fulfilled, so the value is in place once the waiting thread
        // wakes.
        onMain = platform::dispatch::mainQueue().isCurrent();
        delivered.set_value(std::move(result));
    });
    EXPECT_TRUE(step->isRunning());
    auto future = delivered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::minutes(3)), std::future_status::ready);
    const auto result = future.get();
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(step->isRunning());
    ASSERT_TRUE(std::holds_alternative<WexBase::Data>(result));
    // The step must have removed its working folder by the time the result is delivered.
    EXPECT_TRUE(fs::is_empty(folder.path() / "tmp")) << "the root folder outlives the delivery";

    const auto entries = readZip(std::get<WexBase::Data>(result));
    ASSERT_TRUE(entries.count("ProcessDiagnostics/manifest.json"));
    for (const auto& [path, entry] : entries) {
        EXPECT_TRUE(path.starts_with("ProcessDiagnostics/")) << path;
        // Folders must be 0700 and files 0600 inside the archive too, so unpacking does not widen
        // access.
        EXPECT_EQ(entry.mode, entry.directory ? 0700u : 0600u) << path;
    }
    const auto classic = fmt::format("ProcessDiagnostics/{:06}-ClassicPeerAgent/", pids["ClassicPeerAgent"]);
    const auto statsFolder = fmt::format("ProcessDiagnostics/{:06}-WexStatsService/", stats);
    for (const char* file : {"process.json", "leaks.stdout.txt", "vmmap.stdout.txt", "heap.stdout.txt",
                             "ps.stdout.txt", "sample.stdout.txt", "sample.stderr.txt", "sample.txt"}) {
        EXPECT_TRUE(entries.count(classic + file)) << file;
    }
    EXPECT_NE(entries.at(classic + "leaks.stdout.txt").contents.find("VmRSS:"), std::string::npos);
    EXPECT_NE(entries.at(classic + "sample.txt").contents.find("Sampling of process"), std::string::npos);
    // The service was gone before its third command, so heap's stderr file holds the launch
    // failure instead of tool output.
    EXPECT_EQ(entries.at(statsFolder + "heap.stderr.txt").contents,
              fmt::format("Failed to launch {}/wexlo-procinfo: target exited\n", WEXLO_DIAGNOSTICS_TOOLS));

    const auto manifest = WexBase::ValueJSON::read(entries.at("ProcessDiagnostics/manifest.json").contents);
    EXPECT_EQ(manifest["maxTargets"].integerValue(), 2);
    EXPECT_EQ(manifest["sampleDurationSeconds"].integerValue(), 1);
    EXPECT_EQ(manifest["targetLimitApplied"].boolValue(), true);
    EXPECT_EQ(manifest["discoveryCommands"].arrayValue()->size(), 1u);
    EXPECT_EQ(manifest["discoveryCommands"][std::size_t{0}]["terminationStatus"].integerValue(), 0);
    std::map<std::string, WexBase::Value> discovered;
    for (const auto& target : *manifest["discoveredTargets"].arrayValue()) {
        discovered[*target["name"].stringValue()] = target;
    }
    EXPECT_EQ(discovered.count("SystemAssist"), 0u) << "no identity, not ours";
    // This test program and the two services with our identity.
    ASSERT_EQ(discovered.size(), 3u) << manifest.description();
    const auto& agent = discovered.at("ClassicPeerAgent");
    // Two sources found the same pid and were merged into one entry, in the order of discovery.
    EXPECT_EQ(*agent["discoverySources"].arrayValue(), (WexBase::Value::Array{"NSWorkspace", "ps"}));
    EXPECT_NE(agent["command"].stringValue(), nullptr);
    const auto self = fs::read_symlink("/proc/self/exe").filename().string();
    // The test program's name is not one of the suite's, so ps adds nothing: there is no second
    // source and no command line.
    EXPECT_EQ(*discovered.at(self)["discoverySources"].arrayValue(), WexBase::Value::Array{"currentProcess"});
    EXPECT_TRUE(discovered.at(self)["command"].isNull());

    const auto& reports = *manifest["targetReports"].arrayValue();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(*reports[0]["process"]["name"].stringValue(), "ClassicPeerAgent");
    const auto& statsCommands = *reports[1]["commands"].arrayValue();
    // Commands that could not start are recorded as well, so the list keeps its full length after
    // the process has gone.
    ASSERT_EQ(statsCommands.size(), 5u);
    for (std::size_t index = 0; index < 5; ++index) {
        SCOPED_TRACE(*statsCommands[index]["name"].stringValue());
        // Commands 0 and 1 ran and have a status but no launch error; 2 to 4 have a launch error
        // and no status.
        EXPECT_EQ(statsCommands[index]["launchError"].isNull(), index < 2);
        EXPECT_EQ(statsCommands[index]["terminationStatus"].isNull(), index >= 2);
    }
    // The path is recorded although sample, the last command, was never launched for this process.
    EXPECT_EQ(*statsCommands[4]["generatedOutputURL"].stringValue(),
              fmt::format("{:06}-WexStatsService/sample.txt", stats));
}

TEST_F(ProcessDiagnosticsStepTest, APidThatNamesAnotherProcessNowIsNotExamined) {
    auto step = makeStep();
    const auto work = folder.path() / "tmp";
    const auto discovery = step->discoverTargets(work);
    const auto found = std::find_if(discovery.targets.begin(), discovery.targets.end(),
                                    [](const TargetProcess& target) { return target.name == "ClassicPeerAgent"; });
    ASSERT_NE(found, discovery.targets.end());
    {
        std::lock_guard guard(offsetsLock);
        // Set after discovery, so the target still carries the old start time and the next read
        // differs from it by 1.
        offsets[found->pid] = 1; // started later: another process under the same pid
    }
    const auto report = step->collectTarget(*found, 1, work);
    ASSERT_EQ(report.commands.size(), 5u);
    for (const auto& command : report.commands) {
        EXPECT_EQ(command.launchError, "target exited") << command.name;
        EXPECT_FALSE(command.terminationStatus.has_value());
    }
    // The description of the target is written even though none of its commands ran.
    EXPECT_TRUE(fs::exists(work / report.directory / "process.json"));
}

TEST_F(ProcessDiagnosticsStepTest, AFailedArchiveOrFolderFailsTheRunAndLeavesNothing) {
    auto step = makeStep();
    const auto root = folder.path() / "tmp";
    try {
        step->archiveWorkDirectory(root / "ProcessDiagnostics", root / "ProcessDiagnostics.zip", root);
        // Reached only if nothing was thrown. An exception of another type leaves the block and
        // fails the test as well.
        ADD_FAILURE() << "archiving a missing folder succeeded";
    } catch (const ProcessDiagnosticsError& error) {
        EXPECT_EQ(error.status(), 1);
    }

    // The temporary folder is gone: the root cannot be made; the failure
    // reaches the completion on the main queue.
    fs::remove_all(root);
    std::promise<TellkitCore::DiagnosisStep::Result> delivered;
    step->run(slowFeedback("slow"), [&](auto result) { delivered.set_value(std::move(result)); });
    auto future = delivered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto result = future.get();
    // A failed run also calls the completion, with an exception pointer where a good run has data.
    // Without that call the wait above would end in a time-out.
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(result));
    EXPECT_THROW(std::rethrow_exception(std::get<std::exception_ptr>(result)), platform::posix::PosixError);
    // The run must not create the missing temporary folder on its own.
    EXPECT_FALSE(fs::exists(root));
}

TEST(ProcessDiagnosticsStepType, IsAZipStepOrderedAfterTheLogs) {
    const auto type = TellkitCore::DiagnosisStepType::of<ProcessDiagnosticsStep>();
    EXPECT_EQ(type.order, 60);
    EXPECT_EQ(type.fileName, "Process Diagnostics");
    EXPECT_EQ(type.title(), "Process Diagnostics");
    ASSERT_TRUE(type.explainer().has_value());
    EXPECT_TRUE(type.explainer()->ends_with("This can take a few minutes.")) << *type.explainer();
    EXPECT_FALSE(type.url().has_value());
    WexTesting::TemporaryFolder folder;
    const auto defaults = platform::defaults::Defaults::open("type", folder.path());
    // No policy or start-time source is set, since this step is only asked about its properties
    // and never run.
    ProcessDiagnosticsStep::Options options;
    options.defaults = defaults.get();
    options.temporaryDirectory = folder.path();
    options.toolsDirectory = WEXLO_DIAGNOSTICS_TOOLS;
    const auto step = std::make_shared<ProcessDiagnosticsStep>(options);
    EXPECT_FALSE(step->isRunning());
    EXPECT_FALSE(step->isStoppable());
    EXPECT_EQ(step->preferredFileExtension(), "zip");
}

} // namespace
} // namespace Wexlo
