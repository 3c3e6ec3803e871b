#pragma once

// What the process-diagnostics step decides before it runs anything: whether
// a feedback asks for it, the switches of the standard defaults, which
// processes count as the suite's, and which of them it examines first.

#include "Wexlo/Diagnostics/ProcessDiagnosticsRecords.hpp"

#include "feedback-core/Feedback.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::defaults {
class Defaults;
}

namespace Wexlo {

// The 30 lower-case words that make the step run.
const std::vector<std::string>& processDiagnosticsKeywords();
// The executable names of the suite's services ("WexloHelper", "ClassicPeerAgent" ...).
const std::vector<std::string>& suiteProcessNames();

// Whether a running application is one of the suite's: its name is a suite
// process name, or its bundle identifier is the settings application's or
// the helper's, or begins with one of them and ".".
bool isSuiteApplication(std::string_view name, const std::optional<std::string>& bundleIdentifier);

// The switches, read from the standard defaults each time they are needed.
struct ProcessDiagnosticsSwitches {
    bool disabled = false;              // WFDisableProcessDiagnostics
    bool enabledForAllFeedback = false; // WFEnableProcessDiagnosticsForAllFeedback
    std::int64_t maxTargets = 4;        // WFProcessDiagnosticsMaxTargets: 0 gives 4, else 1 to 8
    std::int64_t sampleDurationSeconds = 5; // WFProcessDiagnosticsSampleDurationSeconds: 0 gives 5, else 1 to 15

    // A key that holds no number reads as 0.
    static ProcessDiagnosticsSwitches read(const platform::defaults::Defaults& defaults);
    // The longest a run can wait for its commands with these switches: each
    // examined process's five time-outs and the stops they may need, the
    // listing and the archiver.
    std::chrono::seconds maximumDuration() const;
};

// The reason's title, the subject (an empty line without one) and each
// message's body, one per line.
std::string feedbackSearchText(const TellkitCore::Feedback& feedback);
// The lower-cased text cut at every character that is not a letter, mark or
// digit; no empty words. Invalid UTF-8 cuts like a separator.
std::vector<std::string> feedbackWords(std::string_view text);
// Unicode lower case.
std::string lowercased(std::string_view text);
bool shouldRunProcessDiagnostics(const TellkitCore::Feedback& feedback, const ProcessDiagnosticsSwitches& switches);

// A line "PID NAME-OR-PATH [COMMAND...]" of the process listing, as a
// process of the suite (sources "ps"); none for any other line. Where the
// listing shows a short task name, `executableOf` gives the process's
// executable path, which then stands in for the second piece.
using ExecutableLookup = std::function<std::optional<std::string>(pid_t)>;
std::optional<TargetProcess> parseProcessLine(std::string_view line, const ExecutableLookup& executableOf = {});

// Adds a process to the map by pid, or merges it into the one held: the
// first name, bundle identifier, path and command found stay; sources add up.
void mergeTarget(const TargetProcess& process, std::map<pid_t, TargetProcess>& targets);
// The map's processes by name as a file browser orders them, equal names by pid.
std::vector<TargetProcess> sortedByName(const std::map<pid_t, TargetProcess>& targets);

// 0 when the text names the process (or its bundle identifier), 1 for the
// helper, 2 for the settings application, 3 otherwise.
int selectionPriority(const TargetProcess& process, std::string_view lowercasedText);
// The discovered processes by priority, at most maxTargets of them.
std::vector<TargetProcess> selectTargets(const std::vector<TargetProcess>& discovered,
                                         const TellkitCore::Feedback& feedback, std::int64_t maxTargets);

// Letters, marks, digits, "-", "_" and "." kept, everything else "-";
// "-", "_" and "." trimmed from both ends; "Process" when nothing is left.
std::string sanitizedFolderName(std::string_view name);
// "000734-WexloHelper": the pid padded to six digits, then the clean name.
std::string targetFolderName(const TargetProcess& process);

} // namespace Wexlo
