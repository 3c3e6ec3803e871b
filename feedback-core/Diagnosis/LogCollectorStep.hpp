#pragma once

// The diagnosis step that attaches the product's logs ("Application Logs",
// "zip"). On its own queue it
//   1. deletes what an earlier run left (the "PowerSources" folder, .zip and
//      .json files) from the disk-log and archived-logs folders;
//   2. writes the last ten minutes of the journal entries of our processes
//      (by SYSLOG_IDENTIFIER, _COMM or the _EXE name, case ignored) as JSON
//      lines to "UnifiedLogs-<id>.json" in the disk-log folder, at most
//      10 MiB, cut at a line end (skipped by WFDisableUnifiedLogsCollection);
//   3. writes one property list per power source, numbered "<n>.plist", to
//      "PowerSources/Accessories" and "PowerSources/Host" (skipped by
//      WFDisablePowerSourcesCollection);
//   4. packs the disk-log folder into "WexloLogs-<id>.zip" (LogArchive, with
//      its limits) in the archived-logs folder, logs a line when something
//      was left out, and reports its bytes.
// Failures of 1 to 3 are logged and skipped; only the packing can fail the
// step. stop() ends the journal read and the packing and removes partial
// output; the step is not stoppable by the user (the runner's deadline
// calls it). The logs carry device names, shortened addresses and the
// computer's name. Files are 0600, new folders 0700.

#include "feedback-core/Diagnosis/DiagnosisStep.hpp"

#include "WexBase/Date.hpp"
#include "WexBase/Value.hpp"
#include "platform/log/JournalReader.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TellkitCore {

class LogCollectorStep final : public DiagnosisStep, public std::enable_shared_from_this<LogCollectorStep> {
public:
    using PowerSources = std::function<std::optional<std::vector<WexBase::Value::Dictionary>>()>;

    struct Options {
        // DiskLog's folders when empty.
        std::filesystem::path logsDirectory{};
        std::filesystem::path archiveDirectory{};
        // The system journal when null.
        std::shared_ptr<platform::log::JournalReader> journal{};
        // The system's accessory and host power sources when empty.
        PowerSources accessoryPowerSources{};
        PowerSources hostPowerSources{};
        // A Boolean of the standard defaults when empty.
        std::function<bool(std::string_view key)> defaultsSwitch{};
        // The computer's name when none.
        std::optional<std::string> computerName{};
        std::function<WexBase::Date()> now{};
    };

    static constexpr std::int64_t order = 50;
    static std::string title() { return "Application Logs"; }
    static constexpr const char* fileName = "Application Logs";
    static bool shouldRun(const Feedback& feedback);
    static constexpr std::size_t journalSizeLimit = 10 * 1024 * 1024;

    LogCollectorStep();
    explicit LogCollectorStep(Options options);
    ~LogCollectorStep() override;

    bool isRunning() const override { return running_; }
    std::string preferredFileExtension() const override { return "zip"; }
    void stop() override { stopped_ = true; }
    void run(const Feedback& feedback, Completion completion) override;

    // "<computer name, blanks to _, : to ;, / and \ to ->-<dd-MM-yyyy_HH;mm>".
    static std::string fileNameID(std::string_view computerName, const WexBase::Date& date);
    const std::filesystem::path& unifiedLogsURL() const;
    const std::filesystem::path& powerSourcesDirectoryURL() const;
    const std::filesystem::path& outputURL() const;

    // The four phases, blocking; the archive's bytes, or throws.
    WexBase::Data onQueueCollectLogs();

private:
    struct State;
    std::unique_ptr<State> state_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopped_{false};
};

} // namespace TellkitCore
