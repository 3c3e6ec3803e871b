#pragma once

// The feedback form's "Process Diagnostics" step: when a report that needs
// application logs speaks of memory, hangs, slowness and the like, it finds
// the suite's running processes, runs the memory and sampling tools on a few
// of them, and delivers a ZIP archive of their reports (a manifest.json, and
// per process a process.json and the tools' outputs) under the single top
// folder "ProcessDiagnostics".
//
// On Linux:
// - the running applications ("NSWorkspace", the name kept in the report)
//   are the processes of this user that pass the bus peer check: executable
//   inside the installation, carrying this build's team and identity, whose
//   identifier is the bundle identifier;
// - the listing asks ps about those processes only, never about others';
// - the tools: wexlo-procinfo (leaks, heap; from /proc), pmap -X (vmmap),
//   ps (ps), wexlo-sample (sample, over eu-stack), bsdtar (the ZIP);
// - before each command the process's start time is compared again; a pid
//   that now names another process skips the rest of that target ("target
//   exited").
// The root folder is made with mode 0700 (exclusively) in the temporary
// folder and removed after delivery or failure; its files are 0600.
//
// Single command failures are data, not errors. A step released before its
// queued work starts never completes: the runner's deadline then fails the
// item.

#include "Wexlo/Diagnostics/ProcessDiagnosticsRecords.hpp"

#include "feedback-core/Diagnosis/DiagnosisStep.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::defaults {
class Defaults;
}
namespace platform::xpc {
class PeerPolicy;
}

namespace Wexlo {

class ProcessDiagnosticsStep final : public TellkitCore::DiagnosisStep,
                                     public std::enable_shared_from_this<ProcessDiagnosticsStep> {
public:
    struct Options {
        // Where the switches are read; the standard defaults when null.
        platform::defaults::Defaults* defaults = nullptr;
        // Where the run's root folder goes; empty: the process's temporary folder.
        std::filesystem::path temporaryDirectory;
        // wexlo-procinfo and wexlo-sample; empty: beside the suite's services.
        std::filesystem::path toolsDirectory;
        // Which processes count as the suite's; empty: PeerPolicy::standard().
        std::shared_ptr<const platform::xpc::PeerPolicy> policy;
        // A process's start time in clock ticks, 0 when it is gone; empty:
        // what XPCPeer::inspect reads.
        std::function<std::uint64_t(pid_t)> startTime;
    };

    static constexpr std::int64_t order = 60;
    static const std::string& title();
    static constexpr const char* fileName = "Process Diagnostics";
    static std::optional<std::string> explainer();
    static bool shouldRun(const TellkitCore::Feedback& feedback);
    // The longest a run can take with the switches as they stand, for the
    // form's per-step deadline (longer than the runner's default).
    static std::chrono::seconds maximumDuration();

    ProcessDiagnosticsStep();
    explicit ProcessDiagnosticsStep(Options options);
    ~ProcessDiagnosticsStep() override;

    bool isRunning() const override;
    std::string preferredFileExtension() const override { return "zip"; }
    // Queues the collection and returns; the completion comes on the main queue.
    void run(const TellkitCore::Feedback& feedback, Completion completion) override;

    // The parts of a run, blocking (run() calls them on the step's queue).
    // Throws on the failures that fail the run.
    WexBase::Data collectProcessDiagnostics(const TellkitCore::Feedback& feedback);
    struct Discovery {
        std::vector<TargetProcess> targets;
        CommandResult listing;
    };
    Discovery discoverTargets(const std::filesystem::path& workDirectory);
    TargetReport collectTarget(const TargetProcess& process, std::int64_t sampleDurationSeconds,
                               const std::filesystem::path& workDirectory);
    void archiveWorkDirectory(const std::filesystem::path& workDirectory, const std::filesystem::path& archive,
                              const std::filesystem::path& rootDirectory);

private:
    void finish(Result result);

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Wexlo
