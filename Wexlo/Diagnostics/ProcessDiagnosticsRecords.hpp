#pragma once

// The records of a process-diagnostics run and their JSON form: one
// TargetProcess per process found, one CommandResult per program run, one
// TargetReport per process examined and the Manifest of the whole run.
//
// JSON ("manifest.json", "process.json"): keys sorted at every level,
// pretty-printed, slashes written "\/", absent optionals left out (never
// null), dates as ISO 8601 UTC in whole seconds ("2026-12-17T20:41:07Z").
// Files are replaced atomically with mode 0600.
//
// The *URL fields hold paths relative to the work folder, not URLs.

#include "WexBase/Date.hpp"
#include "WexBase/Value.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Wexlo {

struct TargetProcess {
    std::int32_t pid = 0;
    std::string name{};
    std::optional<std::string> bundleIdentifier{};
    std::optional<std::string> executablePath{};
    std::optional<std::string> command{};
    // "currentProcess", "NSWorkspace", "ps", each at most once, in the order found.
    std::vector<std::string> discoverySources{};

    WexBase::Value value() const;
    friend bool operator==(const TargetProcess&, const TargetProcess&) = default;
};

struct CommandResult {
    std::string name{};
    std::string executablePath{};
    std::vector<std::string> arguments{};
    WexBase::Date startedAt{};
    WexBase::Date endedAt{};
    double timeoutSeconds = 0;
    bool timedOut = false;
    // The exit status or the signal's number; both absent when not launched.
    std::optional<std::int32_t> terminationStatus{};
    // "exit", "uncaughtSignal" or "unknown".
    std::optional<std::string> terminationReason{};
    std::optional<std::string> stdoutURL{};
    std::optional<std::string> stderrURL{};
    std::optional<std::string> generatedOutputURL{};
    std::optional<std::string> launchError{};
    bool stdoutTruncated = false;
    bool stderrTruncated = false;
    bool generatedOutputTruncated = false;

    WexBase::Value value() const;
    friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

struct TargetReport {
    TargetProcess process{};
    // The process's folder inside the work folder ("000734-WexloHelper").
    std::string directory{};
    std::vector<CommandResult> commands{};

    WexBase::Value value() const;
    friend bool operator==(const TargetReport&, const TargetReport&) = default;
};

struct Manifest {
    WexBase::Date generatedAt;
    std::string feedbackLocalID;
    std::int64_t reasonID = 0;
    std::string reasonTitle;
    std::int64_t sampleDurationSeconds = 0;
    std::int64_t maxTargets = 0;
    std::vector<TargetProcess> discoveredTargets;
    std::vector<TargetProcess> selectedTargets;
    bool targetLimitApplied = false;
    std::vector<CommandResult> discoveryCommands;
    std::vector<TargetReport> targetReports;
    std::vector<std::string> notes;

    // The three fixed notes of every manifest.
    static std::vector<std::string> standardNotes();

    WexBase::Value value() const;
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

// "2026-12-17T20:41:07Z": UTC, fraction dropped.
std::string iso8601(WexBase::Date date);

// The JSON text of a record's value (sorted keys, pretty, "\/").
std::string reportJSON(const WexBase::Value& value);

// Writes reportJSON(value) to path, replacing it atomically, mode 0600.
// Throws on an encoding or writing error.
void writeReportFile(const WexBase::Value& value, const std::filesystem::path& path);

} // namespace Wexlo
