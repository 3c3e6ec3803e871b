/*
 * Builds a ZIP of reports about the suite's running processes on the step's own queue and hands
 * its bytes, or the error, to the completion on the main queue. run() stores the completion and
 * queues collectProcessDiagnostics(), which discovers the processes, examines the selected ones in
 * turn, writes the manifest and archives the lot. discoverTargets() has to come before
 * collectTarget(), because it records the start times by which a reused pid is noticed. The
 * completion is shared between threads under a lock and the running flag is an atomic.
 */
#include "Wexlo/Diagnostics/ProcessDiagnosticsStep.hpp"

#include "Wexlo/Diagnostics/DiagnosticCommandRunner.hpp"
#include "Wexlo/Diagnostics/ProcessDiagnosticsError.hpp"
#include "Wexlo/Diagnostics/ProcessDiagnosticsSelection.hpp"

#include "WexBase/UUID.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "feedback-core/TellkitCore.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/identity/ExecutableIdentity.hpp"
#include "platform/log/Logger.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/CurrentProcess.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/FileSystem.hpp"
#include "platform/posix/PosixError.hpp"
#include "platform/xpc/XPCPeer.hpp"

#include <fcntl.h>

#include <unicode/utf8.h>

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace Wexlo {

namespace {

namespace fs = std::filesystem;
using TellkitCore::Feedback;

// At these limits one process can fill 5 x 1.5 MB of standard output, 5 x 0.25 MB of errors and a
// 2.5 MB sample file, 11.25 MB together. Eight of them and the listing's 2.25 MB come to 92.25 MB,
// which fits under the archive limit. Raising a limit, or the largest target count, means doing
// that sum again.
constexpr std::int64_t kOutputLimit = 1'500'000;
constexpr std::int64_t kErrorLimit = 250'000;
constexpr std::int64_t kListingLimit = 2'000'000;
constexpr std::int64_t kSampleFileLimit = 2'500'000;
// Room for the largest archive: eight processes' and the listing's outputs
// at their limits, before compression.
constexpr std::int64_t kArchiveLimit = 128'000'000;

fs::path defaultToolsDirectory() {
    return platform::identity::productExecutableFolder(fs::path("Wexlo") / "Diagnostics" / "tools");
}

// An exclusive folder of this user's alone: an existing one (or a link) fails.
void makePrivateFolder(const fs::path& path) {
    // A false result is turned into EEXIST, so a run does not go on to write into a folder it did
    // not make.
    if (!platform::posix::makeFolder(path, 0700)) throw platform::posix::PosixError("Could not create " + path.string(), EEXIST);
}

void removeFolder(const fs::path& path) {
    // The error is dropped because the cleanup also runs inside a catch block, where a new
    // exception would replace the one about to be rethrown.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Throws the stored exception again to learn its type. The last handler covers thrown objects that
// do not derive from std::exception.
std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const WexBase::Error& known) {
        return known.errorDescription();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "unknown error";
    }
}

WexBase::Data readFile(const fs::path& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. A failed
    // open keeps its own error; a failed read gets the path added below, with the same code.
    const auto file = platform::posix::FileDescriptor::open(path, O_RDONLY | O_NOFOLLOW);
    try {
        return file.readAll();
    } catch (const platform::posix::PosixError& failure) {
        throw platform::posix::PosixError("Could not read " + path.string(), failure.code());
    }
}

bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 character = 0;
        // U8_NEXT moves the offset past one character and gives a negative value for an ill-formed
        // sequence, so the loop header needs no step. Empty text counts as valid.
        U8_NEXT(bytes, offset, length, character);
        if (character < 0) return false;
    }
    return true;
}

std::optional<std::string> executableOf(pid_t pid) {
    std::error_code error;
    // The link cannot be read once the process has ended or when permission is lacking; both give
    // none, so callers must manage without a path.
    const auto path = fs::read_symlink(fmt::format("/proc/{}/exe", pid), error);
    if (error) return std::nullopt;
    return path.string();
}

// This user's processes, as /proc lists them.
std::vector<pid_t> processesOfThisUser() {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        pid_t pid = 0;
        const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name has to be a positive number: "734" is kept, "self" fails at once, and
        // "12ab" is refused because parsing stops before its end.
        if (failure != std::errc() || end != name.data() + name.size() || pid < 1) continue;
        const auto status = platform::posix::tryFileStatus(entry.path(), platform::posix::FollowLinks::yes);
        // A process that ended after the directory was read has no status and is left out.
        if (status && status->st_uid == platform::posix::effectiveUserID()) found.push_back(pid);
    }
    return found;
}

CommandSpec command(std::string name, fs::path program, std::vector<std::string> arguments, double timeout,
                    std::int64_t outputLimit = kOutputLimit) {
    CommandSpec spec;
    spec.name = std::move(name);
    spec.executableURL = std::move(program);
    spec.arguments = std::move(arguments);
    spec.timeout = timeout;
    spec.stdoutByteLimit = outputLimit;
    spec.stderrByteLimit = kErrorLimit;
    return spec;
}

} // namespace

struct ProcessDiagnosticsStep::State {
    explicit State(Options options) : options(std::move(options)) {
        // The constructor's parameter has the same name and has been moved from by now, so the
        // defaults must be filled into the member.
        auto& o = this->options;
        if (o.defaults == nullptr) o.defaults = &platform::defaults::Defaults::standard();
        if (o.temporaryDirectory.empty()) o.temporaryDirectory = platform::paths::temporaryDirectory();
        if (o.toolsDirectory.empty()) o.toolsDirectory = defaultToolsDirectory();
        if (!o.policy) o.policy = std::make_shared<platform::xpc::PeerPolicy>(platform::xpc::PeerPolicy::standard());
        if (!o.startTime) {
            o.startTime = [](pid_t pid) { return platform::xpc::XPCPeer::inspect({}, platform::posix::effectiveUserID(), pid).startTime; };
        }
    }

    // The commands of one process, in the order they run.
    std::vector<CommandSpec> targetCommands(pid_t pid, std::int64_t sampleSeconds, const fs::path& folder) const {
        const auto id = std::to_string(pid);
        const auto& tools = options.toolsDirectory;
        // The time-out is the sampling time plus ten seconds: 15 s for the default of 5, and 25 s
        // for the longest setting of 15. The tool's -f argument and generatedOutputURL must go on
        // naming the same file.
        auto sample = command("sample", tools / "wexlo-sample",
                              {id, std::to_string(sampleSeconds), "-f", (folder / "sample.txt").string()},
                              static_cast<double>(sampleSeconds + 10));
        sample.generatedOutputURL = folder / "sample.txt";
        sample.generatedOutputByteLimit = kSampleFileLimit;
        // With 5 s of sampling the time-outs add up to 30 + 25 + 30 + 5 + 15 = 105 s for one
        // process. ProcessDiagnosticsSwitches::maximumDuration() allows for these five, so a
        // longer time-out or another command here has to be matched there.
        return {command("leaks", tools / "wexlo-procinfo", {"leaks", id}, 30),
                command("vmmap", "/usr/bin/pmap", {"-X", id}, 25),
                command("heap", tools / "wexlo-procinfo", {"heap", id}, 30),
                command("ps", "/usr/bin/ps", {"-o", "pid,rss,vsz,command", "-p", id}, 5), std::move(sample)};
    }

    const platform::log::Logger logger{TellkitCore::subsystem(), "ProcessDiagnosticsStep"};
    Options options;
    platform::dispatch::DispatchQueue queue{"ProcessDiagnosticsStep",
                                            {.qualityOfService = platform::dispatch::QualityOfService::userInitiated}};
    std::atomic<bool> running{false};
    WexBase::UnfairLock lock;
    std::optional<Completion> completion WEX_GUARDED_BY(lock);
    // When each discovered process started, to tell a reused pid; the queue's alone.
    std::map<pid_t, std::uint64_t> startTimes;
};

const std::string& ProcessDiagnosticsStep::title() {
    static const std::string text =
        WexFoundation::Bundle::localizationBundle()->localizedString("Process Diagnostics", "Process Diagnostics");
    return text;
}

std::optional<std::string> ProcessDiagnosticsStep::explainer() {
    static constexpr const char* kText =
        "Collects memory maps, heap summaries, leak scans, RSS/VSZ snapshots, and stack samples for Wexlo "
        "processes. This can take a few minutes.";
    static const std::string text = WexFoundation::Bundle::localizationBundle()->localizedString(kText, kText);
    return text;
}

bool ProcessDiagnosticsStep::shouldRun(const Feedback& feedback) {
    // Being static, this goes by the standard defaults, as maximumDuration() does; a run reads its
    // switches from the defaults given in the step's Options.
    return shouldRunProcessDiagnostics(feedback,
                                       ProcessDiagnosticsSwitches::read(platform::defaults::Defaults::standard()));
}

std::chrono::seconds ProcessDiagnosticsStep::maximumDuration() {
    return ProcessDiagnosticsSwitches::read(platform::defaults::Defaults::standard()).maximumDuration();
}

ProcessDiagnosticsStep::ProcessDiagnosticsStep() : ProcessDiagnosticsStep(Options{}) {}

ProcessDiagnosticsStep::ProcessDiagnosticsStep(Options options) : state_(std::make_unique<State>(std::move(options))) {}

ProcessDiagnosticsStep::~ProcessDiagnosticsStep() = default;

bool ProcessDiagnosticsStep::isRunning() const { return state_->running; }

void ProcessDiagnosticsStep::run(const Feedback& feedback, Completion completion) {
    state_->logger.debug("run(for:completion:)");
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        state_->completion = std::move(completion); // an earlier one is dropped uncalled
    }
    // Set before the work is queued: set afterwards, it could overwrite the false that a quick
    // finish() had already stored.
    state_->running = true;
    // A step released before its turn collects nothing and never completes;
    // the runner's deadline then fails the item.
    state_->queue.async([weak = weak_from_this(), feedback] {
        // The strong reference keeps the step and its State alive through the collection, even if
        // the caller lets go meanwhile. A step that no shared_ptr owns gives an empty weak
        // reference and so collects nothing.
        const auto step = weak.lock();
        if (!step) return;
        Result result;
        try {
            // Whatever this throws becomes the result, so the run still goes on to finish().
            result = step->collectProcessDiagnostics(feedback);
        } catch (...) {
            result = std::current_exception();
            step->state_->logger.error("Process diagnostics failed: " + errorText(std::get<std::exception_ptr>(result)));
        }
        step->finish(std::move(result));
    });
}

void ProcessDiagnosticsStep::finish(Result result) {
    // The block holds its own reference, since the queued work may have held the last one and the
    // step would be gone before the main queue got here.
    platform::dispatch::mainQueue().async([step = shared_from_this(), result = std::move(result)] {
        // Cleared before the completion is called, so the callback finds the step idle and can
        // start another run.
        step->state_->running = false;
        std::optional<Completion> completion;
        {
            WexBase::UnfairLockGuard guard(step->state_->lock);
            // Taken out under the lock but called outside it: a completion that calls run() again
            // would otherwise wait for a lock its own thread holds. The swap also empties the
            // slot, so a stored completion is called once at most.
            completion.swap(step->state_->completion);
        }
        if (completion && *completion) (*completion)(result);
    });
}

WexBase::Data ProcessDiagnosticsStep::collectProcessDiagnostics(const Feedback& feedback) {
    auto& state = *state_;
    // The archive lies beside the work folder rather than in it, so the ZIP does not take itself
    // in.
    const auto root = state.options.temporaryDirectory / ("WexloProcessDiagnostics-" + WexBase::UUID().uuidString());
    const auto work = root / "ProcessDiagnostics";
    const auto archive = root / "ProcessDiagnostics.zip";
    // Stands outside the try: if this fails, the folder is not this run's, and the handler below
    // must not remove it.
    makePrivateFolder(root);
    try {
        makePrivateFolder(work);
        // Read once, so that the selection, the sampling and the manifest agree even if the
        // defaults change during the run.
        const auto switches = ProcessDiagnosticsSwitches::read(*state.options.defaults);
        auto discovery = discoverTargets(work);
        auto selected = selectTargets(discovery.targets, feedback, switches.maxTargets);
        state.logger.debug(fmt::format("Collecting process diagnostics for {} target(s)", selected.size()));

        Manifest manifest;
        for (const auto& process : selected) {
            manifest.targetReports.push_back(collectTarget(process, switches.sampleDurationSeconds, work));
        }
        manifest.generatedAt = WexBase::Date::now();
        manifest.feedbackLocalID = feedback.localId().uuidString();
        manifest.reasonID = feedback.reason.id;
        manifest.reasonTitle = feedback.reason.title;
        manifest.sampleDurationSeconds = switches.sampleDurationSeconds;
        manifest.maxTargets = switches.maxTargets;
        // Has to be worked out before the moves below empty both lists. With 6 processes found and
        // a limit of 4 it compares 4 < 6 and is true; with 3 found, all 3 are selected and it is
        // false.
        manifest.targetLimitApplied = selected.size() < discovery.targets.size();
        manifest.discoveredTargets = std::move(discovery.targets);
        manifest.selectedTargets = std::move(selected);
        manifest.discoveryCommands = {std::move(discovery.listing)};
        manifest.notes = Manifest::standardNotes();
        writeReportFile(manifest.value(), work / "manifest.json");

        archiveWorkDirectory(work, archive, root);
        // The bytes must be in memory before the root is removed, because the archive goes with
        // it.
        auto bytes = readFile(archive);
        removeFolder(root);
        return bytes;
    } catch (...) {
        removeFolder(root);
        throw;
    }
}

ProcessDiagnosticsStep::Discovery ProcessDiagnosticsStep::discoverTargets(const fs::path& workDirectory) {
    auto& state = *state_;
    std::map<pid_t, TargetProcess> targets;
    // Start times left from an earlier run would be compared with processes they do not belong to.
    state.startTimes.clear();

    TargetProcess self;
    self.pid = platform::posix::currentProcessID();
    if (auto path = executableOf(self.pid)) {
        self.name = fs::path(*path).filename().string();
        self.executablePath = std::move(path);
    }
    if (const auto& identity = platform::identity::ExecutableIdentity::current()) {
        self.bundleIdentifier = identity->identifier;
    }
    self.discoverySources = {"currentProcess"};
    // Our own process goes in first and without the peer check. Merging keeps the first name and
    // path found, so those set here stay when the loop below meets the same pid.
    mergeTarget(self, targets);
    state.startTimes[self.pid] = state.options.startTime(self.pid);

    // The running applications: this user's processes that pass the peer check.
    for (const pid_t pid : processesOfThisUser()) {
        const auto peer = platform::xpc::XPCPeer::inspect({}, platform::posix::effectiveUserID(), pid);
        if (state.options.policy->refusalReason(peer, {})) continue;
        TargetProcess process;
        process.pid = pid;
        process.name = peer.executablePath.stem().string();
        process.bundleIdentifier = peer.identity->identifier;
        process.executablePath = peer.executablePath.string();
        process.discoverySources = {"NSWorkspace"};
        if (!isSuiteApplication(process.name, process.bundleIdentifier)) continue;
        mergeTarget(process, targets);
        // emplace leaves an existing entry alone, so our own process keeps the start time recorded
        // above.
        state.startTimes.emplace(pid, peer.startTime);
    }

    // The listing names only these processes, never other programs'.
    std::string pids;
    // Gives, for example, "734,1200" in ascending order. The list cannot be empty, as our own
    // process is in the map.
    for (const auto& [pid, process] : targets) pids += (pids.empty() ? "" : ",") + std::to_string(pid);
    // The empty headings after "=" keep ps from printing a header line, so the output holds
    // process lines alone.
    auto listing = runCommand(command("process-discovery", "/usr/bin/ps", {"-o", "pid=,comm=,command=", "-p", pids},
                                      5, kListingLimit),
                              workDirectory, workDirectory);
    if (listing.stdoutURL) {
        std::ifstream file(workDirectory / *listing.stdoutURL, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        const auto lines = text.str();
        // A listing that cannot be read or is not valid UTF-8 adds nothing; the processes found
        // before it are still returned.
        if (file && isValidUTF8(lines)) {
            // ps shows the short task name; the listed pids are ours, named by their executables.
            const auto lookup = [&](pid_t pid) { return targets.count(pid) ? executableOf(pid) : std::nullopt; };
            std::istringstream stream(lines);
            for (std::string line; std::getline(stream, line);) {
                if (line.empty()) continue;
                if (auto process = parseProcessLine(line, lookup)) mergeTarget(*process, targets);
            }
        }
    }
    return {sortedByName(targets), std::move(listing)};
}

TargetReport ProcessDiagnosticsStep::collectTarget(const TargetProcess& process, std::int64_t sampleDurationSeconds,
                                                   const fs::path& workDirectory) {
    auto& state = *state_;
    TargetReport report;
    report.process = process;
    report.directory = targetFolderName(process);
    const auto folder = workDirectory / report.directory;
    // The folder's name starts with the pid, so two processes of the same name do not collide. An
    // error here or in writing process.json fails the whole run, unlike a failed command.
    makePrivateFolder(folder);
    writeReportFile(process.value(), folder / "process.json");

    const auto recorded = state.startTimes.find(process.pid);
    // Once true it stays true for the remaining commands. A missing or zero recorded start time
    // counts as exited too, since there is nothing to compare with.
    bool exited = false;
    // A command that fails is data: its result and files say so, and the next one runs.
    for (const auto& spec : state.targetCommands(process.pid, sampleDurationSeconds, folder)) {
        // A pid that now names another process (or none) is not examined further.
        exited = exited || recorded == state.startTimes.end() || recorded->second == 0 ||
                 state.options.startTime(process.pid) != recorded->second;
        // A skipped command is recorded as well, so the report lists all five whether or not they
        // ran.
        report.commands.push_back(exited ? notLaunched(spec, folder, workDirectory, WexBase::Date::now(), "target exited")
                                         : runCommand(spec, folder, workDirectory));
    }
    return report;
}

void ProcessDiagnosticsStep::archiveWorkDirectory(const fs::path& workDirectory, const fs::path& archive,
                                                  const fs::path& rootDirectory) {
    // bsdtar changes into the root and is given the work folder's bare name, which keeps the
    // temporary path out of the ZIP's entries. The work folder must therefore be a direct child of
    // the root.
    auto spec = command("archive", "/usr/bin/bsdtar",
                        {"--format", "zip", "-cf", archive.string(), "-C", rootDirectory.string(),
                         workDirectory.filename().string()},
                        30);
    spec.otherFileByteLimit = kArchiveLimit;
    const auto result = runCommand(spec, rootDirectory, rootDirectory);
    std::error_code error;
    // Unlike the tools' failures this one throws, because without an archive there is nothing to
    // deliver.
    if (result.terminationStatus != 0 || !fs::is_regular_file(archive, error)) {
        throw ProcessDiagnosticsError::archiveFailed(result.terminationStatus);
    }
}

} // namespace Wexlo
