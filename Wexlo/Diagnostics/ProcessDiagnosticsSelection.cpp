/*
 * Decides whether a feedback gets process diagnostics, which processes are picked and how their
 * folders are named. The decision combines the stored switches with a keyword search over the
 * feedback's text. For the processes, parseProcessLine() makes a record from one listing line,
 * mergeTarget() folds records into a map keyed by pid, and sortedByName() turns such a map into a
 * list. selectTargets() ranks a list against the same feedback text and cuts it to the limit.
 */
#include "Wexlo/Diagnostics/ProcessDiagnosticsSelection.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "platform/defaults/Defaults.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace Wexlo {

namespace {

// Letters, marks and digits (general categories L, M and N).
bool isWordCharacter(UChar32 character) {
    // The sign test comes first because forEachScalar() passes -1 for invalid bytes, which has no
    // category to look up.
    return character >= 0 && (U_GET_GC_MASK(character) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Calls visit(character, bytes) for each scalar; invalid bytes come as -1.
template <class Visit>
void forEachScalar(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 character = 0;
        // Moves offset past the scalar or the invalid bytes, so start to offset are exactly the
        // bytes it came from and the loop always advances.
        U8_NEXT(bytes, offset, length, character);
        visit(character, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
}

// Zero counts as unset, just like a missing value. With unset 4 and the range 1 to 8, 0 gives 4,
// -3 gives 1 and 20 gives 8.
std::int64_t clamped(std::optional<std::int64_t> value, std::int64_t unset, std::int64_t low, std::int64_t high) {
    const auto number = value.value_or(0);
    return number == 0 ? unset : std::clamp(number, low, high);
}

// The added dot keeps the match on whole components: base "a.b" accepts "a.b.c" but not "a.bc".
bool equalsOrExtends(const std::string& identifier, const std::string& base) {
    return identifier == base || identifier.starts_with(base + ".");
}

bool isSuiteName(std::string_view name) {
    const auto& names = suiteProcessNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// Entries must be single lowercase words, since they are compared with whole words from
// feedbackWords(); a phrase would never match. "activity" and "monitor" therefore each match
// alone.
const std::vector<std::string>& processDiagnosticsKeywords() {
    static const std::vector<std::string> words = {
        "allocation", "allocations", "beachball", "cpu",     "freeze",      "freezes",   "freezing", "hang",
        "hanging",    "heap",        "leak",      "leaking", "leaks",       "malloc",    "mem",      "memory",
        "performance", "processor",  "ram",       "rss",     "sample",      "samples",   "sampling", "slow",
        "sluggish",   "spike",       "spikes",    "vsz",     "activity",    "monitor"};
    return words;
}

// Names are compared exactly, case included, by both isSuiteApplication() and parseProcessLine().
const std::vector<std::string>& suiteProcessNames() {
    static const std::vector<std::string> names = {"WexloHelper",      "WexIMDService", "WexStatsService",
                                                   "ClassicPeerAgent", "PlaybackRelay", "SystemAssist"};
    return names;
}

bool isSuiteApplication(std::string_view name, const std::optional<std::string>& bundleIdentifier) {
    if (isSuiteName(name)) return true;
    return bundleIdentifier && (equalsOrExtends(*bundleIdentifier, WexFoundation::kShellAppBundleID()) ||
                                equalsOrExtends(*bundleIdentifier, WexFoundation::kHelperAppBundleID()));
}

ProcessDiagnosticsSwitches ProcessDiagnosticsSwitches::read(const platform::defaults::Defaults& defaults) {
    ProcessDiagnosticsSwitches switches;
    switches.disabled = defaults.boolForKey("WFDisableProcessDiagnostics").value_or(false);
    switches.enabledForAllFeedback = defaults.boolForKey("WFEnableProcessDiagnosticsForAllFeedback").value_or(false);
    switches.maxTargets = clamped(defaults.integerForKey("WFProcessDiagnosticsMaxTargets"), 4, 1, 8);
    switches.sampleDurationSeconds =
        clamped(defaults.integerForKey("WFProcessDiagnosticsSampleDurationSeconds"), 5, 1, 15);
    return switches;
}

// Upper bound for a run with these switches. With the defaults of 4 targets and 5 seconds, one
// target takes 30 + 25 + 30 + 5 + 15 + 20 = 125 seconds, so the result is 4 * 125 + 43 = 543. A
// changed command time-out must be changed here too.
std::chrono::seconds ProcessDiagnosticsSwitches::maximumDuration() const {
    // Time-outs of leaks, vmmap, heap, ps and sample, and up to 4 s to stop each.
    const std::int64_t perTarget = 30 + 25 + 30 + 5 + (sampleDurationSeconds + 10) + 5 * 4;
    // The listing and the archiver, each with its stop.
    const std::int64_t once = (5 + 4) + (30 + 4);
    return std::chrono::seconds(maxTargets * perTarget + once);
}

// The line breaks keep the last word of one part from joining the first word of the next.
std::string feedbackSearchText(const TellkitCore::Feedback& feedback) {
    std::string text = feedback.reason.title + "\n" + feedback.subject.value_or("");
    for (const auto& message : feedback.messages) text += "\n" + message.body;
    return text;
}

std::string lowercased(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::string result;
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(result);
    return result;
}

// Splits at everything that is not a letter, mark or digit, so "CPU-spike!" gives "cpu" and
// "spike".
std::vector<std::string> feedbackWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    forEachScalar(lowercased(text), [&](UChar32 character, std::string_view bytes) {
        if (isWordCharacter(character)) {
            word += bytes;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word
            // is collected.
            word.clear();
        }
    });
    // Text that ends in a word has no separator after it to push that word.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool shouldRunProcessDiagnostics(const TellkitCore::Feedback& feedback, const ProcessDiagnosticsSwitches& switches) {
    if (feedback.reason.appLogs != TellkitCore::Feedback::Requirement::required) return false;
    // Tested before the next switch, so disabled wins when both are set.
    if (switches.disabled) return false;
    if (switches.enabledForAllFeedback) return true;
    const auto& keywords = processDiagnosticsKeywords();
    const auto words = feedbackWords(feedbackSearchText(feedback));
    // Whole words are compared, so "ramp" does not count as "ram".
    return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
        return std::find(keywords.begin(), keywords.end(), word) != keywords.end();
    });
}

// Expects a pid, an executable path and then the command, separated by blanks. Gives nothing when
// the second piece is missing, the pid is not a whole 32-bit number or the executable is not a
// suite process. The pid's sign is not judged here; mergeTarget() drops values below 1.
std::optional<TargetProcess> parseProcessLine(std::string_view line, const ExecutableLookup& executableOf) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::string_view pieces[2];
    std::size_t position = 0;
    for (auto& piece : pieces) {
        while (position < line.size() && isBlank(line[position])) ++position;
        const auto start = position;
        while (position < line.size() && !isBlank(line[position])) ++position;
        piece = line.substr(start, position - start);
    }
    if (pieces[1].empty()) return std::nullopt;
    // The rest after the blank that ends the second piece, as it stands.
    const auto rest = position + 1 < line.size() ? line.substr(position + 1) : std::string_view{};

    std::string_view digits = pieces[0];
    if (digits.starts_with('+')) digits.remove_prefix(1); // from_chars takes "-" only
    std::int32_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // Once a plus has been removed, a second sign is refused; otherwise "+-5" would be read as -5.
    if (digits.size() < pieces[0].size() && (digits.starts_with('-') || digits.starts_with('+'))) return std::nullopt;

    std::string path(pieces[1]);
    if (executableOf) {
        // The second piece ends at the first blank, so a path containing blanks arrives cut short.
        // The looked-up path replaces it, and the piece is kept only when the lookup gives
        // nothing.
        if (auto executable = executableOf(pid)) path = std::move(*executable);
    }
    const auto name = std::filesystem::path(path).filename().string();
    if (!isSuiteName(name)) return std::nullopt;
    TargetProcess process;
    process.pid = pid;
    process.name = name;
    process.executablePath = path;
    // With nothing after the second piece, that piece serves as the command, so the field is
    // always set.
    process.command = rest.empty() ? std::string(pieces[1]) : std::string(rest);
    process.discoverySources = {"ps"};
    return process;
}

// The first record for a pid wins: later ones only fill fields still empty and add sources not yet
// listed. The order of calls therefore decides which name or path is kept.
void mergeTarget(const TargetProcess& process, std::map<pid_t, TargetProcess>& targets) {
    if (process.pid < 1) return;
    const auto found = targets.find(process.pid);
    if (found == targets.end()) {
        targets.emplace(process.pid, process);
        return;
    }
    auto& held = found->second;
    if (held.name.empty()) held.name = process.name;
    if (!held.bundleIdentifier) held.bundleIdentifier = process.bundleIdentifier;
    if (!held.executablePath) held.executablePath = process.executablePath;
    if (!held.command) held.command = process.command;
    for (const auto& source : process.discoverySources) {
        if (std::find(held.discoverySources.begin(), held.discoverySources.end(), source) == held.discoverySources.end()) {
            held.discoverySources.push_back(source);
        }
    }
}

namespace {

// Equal names by pid, others as a file browser orders names.
bool nameOrder(const TargetProcess& a, const TargetProcess& b) {
    if (a.name == b.name) return a.pid < b.pid;
    const int order = LodoFoundation::localizedStandardCompare(a.name, b.name);
    // Names that differ but compare as equal fall back to byte order, so the outcome does not
    // depend on input order.
    return order != 0 ? order < 0 : a.name < b.name;
}

} // namespace

std::vector<TargetProcess> sortedByName(const std::map<pid_t, TargetProcess>& targets) {
    std::vector<TargetProcess> list;
    for (const auto& [pid, process] : targets) list.push_back(process);
    std::stable_sort(list.begin(), list.end(), nameOrder);
    return list;
}

// Lower numbers are chosen first. The text must already be lowercase, as only the process's name
// and identifier are lowercased here. They are sought as substrings, so a text with "wexlohelper"
// also gives a process named "Wexlo" priority 0.
int selectionPriority(const TargetProcess& process, std::string_view lowercasedText) {
    const auto names = [&](const std::string& text) {
        // An empty name would be found in every text, so it is ruled out first.
        return !text.empty() && lowercasedText.find(lowercased(text)) != std::string_view::npos;
    };
    if (names(process.name) || (process.bundleIdentifier && names(*process.bundleIdentifier))) return 0;
    if (process.name == "WexloHelper") return 1;
    if (process.name == "Wexlo") return 2;
    return 3;
}

// Ranks by priority and then by name, and keeps at most maxTargets. With a limit of 2 and
// priorities 3, 0 and 1, those with 0 and 1 remain. A limit of zero or less selects nothing.
std::vector<TargetProcess> selectTargets(const std::vector<TargetProcess>& discovered,
                                         const TellkitCore::Feedback& feedback, std::int64_t maxTargets) {
    const auto text = lowercased(feedbackSearchText(feedback));
    std::vector<std::pair<int, TargetProcess>> ranked;
    for (const auto& process : discovered) ranked.emplace_back(selectionPriority(process, text), process);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return nameOrder(a.second, b.second);
    });
    std::vector<TargetProcess> selected;
    for (auto& [priority, process] : ranked) {
        if (static_cast<std::int64_t>(selected.size()) >= maxTargets) break;
        selected.push_back(std::move(process));
    }
    return selected;
}

// Replaces each other scalar with one dash and then trims dashes, underscores and dots from both
// ends: "My App (2)" becomes "My-App--2". Slashes are replaced too, so the result is a single path
// component.
std::string sanitizedFolderName(std::string_view name) {
    std::string clean;
    forEachScalar(name, [&](UChar32 character, std::string_view bytes) {
        if (isWordCharacter(character) || character == '-' || character == '_' || character == '.') {
            clean += bytes;
        } else {
            clean += '-';
        }
    });
    const auto first = clean.find_first_not_of("-_.");
    // Nothing but trimmed characters remained, as with "", ".." or "---".
    if (first == std::string::npos) return "Process";
    return clean.substr(first, clean.find_last_not_of("-_.") - first + 1);
}

std::string targetFolderName(const TargetProcess& process) {
    // The pid keeps folders of processes with equal names apart. Six digits is a minimum width, so
    // longer pids are written in full.
    return fmt::format("{:06}-{}", process.pid, sanitizedFolderName(process.name));
}

} // namespace Wexlo
