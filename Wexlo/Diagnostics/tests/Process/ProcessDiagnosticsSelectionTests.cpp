/*
 * Checks the decisions that surround the examination of processes: whether a feedback report calls
 * for it, how its switches are bounded, how ps lines become targets, how findings about one pid
 * merge, and which targets get the limited places. The helpers feedback and process build minimal
 * inputs, and names flattens a selection into strings such as Wexlo#30, so order and identity
 * compare in one step. Larger sets of cases are tables run through a loop. No process is started
 * here.
 */
#include "Wexlo/Diagnostics/ProcessDiagnosticsSelection.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace Wexlo {
namespace {

using TellkitCore::Feedback;

// The defaults describe a report that requires logs. The reason's title "Other" is part of the
// searched text too, so it must not be a keyword, or the rows expecting no run would fail.
Feedback feedback(const std::string& subject, Feedback::Requirement appLogs = Feedback::Requirement::required,
                  const std::string& body = "") {
    Feedback draft;
    draft.reason.id = 7;
    draft.reason.title = "Other";
    draft.reason.appLogs = appLogs;
    draft.subject = subject;
    if (!body.empty()) draft.messages.push_back({.body = body});
    return draft;
}

TargetProcess process(std::int32_t pid, std::string name, std::optional<std::string> bundle = std::nullopt) {
    TargetProcess target;
    target.pid = pid;
    target.name = std::move(name);
    target.bundleIdentifier = std::move(bundle);
    return target;
}

// The pid is included because two targets may share a name, as the two WexStatsService entries
// below do.
std::vector<std::string> names(const std::vector<TargetProcess>& list) {
    std::vector<std::string> result;
    for (const auto& target : list) result.push_back(target.name + "#" + std::to_string(target.pid));
    return result;
}

TEST(ProcessDiagnosticsSelection, RunsOnlyForReportsThatNeedLogsAndSpeakOfPerformance) {
    const ProcessDiagnosticsSwitches none;
    ProcessDiagnosticsSwitches disabled;
    disabled.disabled = true;
    ProcessDiagnosticsSwitches everything;
    everything.enabledForAllFeedback = true;
    struct Case {
        std::string label;
        Feedback feedback;
        ProcessDiagnosticsSwitches switches;
        bool runs;
    };
    // Keywords match whole words in any case, so "slowness" does not count while "memory-leak"
    // splits into words that do. The switch for all feedback lifts only the keyword condition: a
    // report with optional logs still does not run. The disabling switch wins over a matching
    // keyword.
    const std::vector<Case> cases = {
        {"SLOW in the subject", feedback("The app is SLOW"), none, true},
        {"slowness is no keyword", feedback("Some slowness"), none, false},
        {"memory-leak gives two words", feedback("A memory-leak"), none, true},
        {"a keyword in a message body", feedback("Hello", Feedback::Requirement::required, "it hangs, freezing"), none,
         true},
        {"keywords in another script do not count", feedback("ЗАВИСАЕТ"), none, false},
        {"logs optional", feedback("slow", Feedback::Requirement::optional), none, false},
        {"logs not required", feedback("slow", Feedback::Requirement::notRequired), none, false},
        {"logs optional, all feedback on", feedback("slow", Feedback::Requirement::optional), everything, false},
        {"disabled", feedback("slow"), disabled, false},
        {"all feedback, no keyword", feedback("Hello"), everything, true},
    };
    for (const auto& test : cases) EXPECT_EQ(shouldRunProcessDiagnostics(test.feedback, test.switches), test.runs) << test.label;
}

TEST(ProcessDiagnosticsSelection, WordsAreLettersMarksAndDigits) {
    EXPECT_EQ(feedbackWords("Memory-leak, CPU 100%!"), (std::vector<std::string>{"memory", "leak", "cpu", "100"}));
    // Lower-casing reaches beyond ASCII: Ü becomes ü. The line break separates words just as a
    // space does.
    EXPECT_EQ(feedbackWords("Café\nÜBER"), (std::vector<std::string>{"café", "über"}));
    // The byte 0xFF can't occur in UTF-8. It acts as a separator and does not spoil the words on
    // either side.
    EXPECT_EQ(feedbackWords("slow\xff" "leak"), (std::vector<std::string>{"slow", "leak"}));
    // Title, subject and body are joined by newlines. The empty subject keeps its place, hence the
    // two newlines in a row.
    EXPECT_EQ(feedbackSearchText(feedback("", Feedback::Requirement::required, "body")), "Other\n\nbody");
}

TEST(ProcessDiagnosticsSelection, SwitchesAreClamped) {
    WexTesting::TemporaryFolder folder;
    auto defaults = platform::defaults::Defaults::open("switches", folder.path());
    struct Case {
        std::optional<WexBase::Value> maxTargets;
        std::optional<WexBase::Value> sampleSeconds;
        std::int64_t expectedTargets;
        std::int64_t expectedSeconds;
    };
    // Targets are held to 1 to 8 and seconds to 1 to 15, so 20 becomes 8 and -3 becomes 1. Zero is
    // not raised to 1 but counts as unset, like a text that is no number, and gives the defaults
    // of 4 and 5.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 4, 5},
        {WexBase::Value(20), WexBase::Value(100), 8, 15},
        {WexBase::Value(-3), WexBase::Value(-1), 1, 1},
        {WexBase::Value(0), WexBase::Value(0), 4, 5},
        {WexBase::Value("seven"), WexBase::Value("many"), 4, 5},
        {WexBase::Value(3), WexBase::Value(9), 3, 9},
    };
    for (const auto& test : cases) {
        // Both keys are written in each round, so a row does not inherit the numbers of the one
        // before.
        defaults->setValues({{"WFProcessDiagnosticsMaxTargets", test.maxTargets},
                             {"WFProcessDiagnosticsSampleDurationSeconds", test.sampleSeconds}});
        const auto switches = ProcessDiagnosticsSwitches::read(*defaults);
        EXPECT_EQ(switches.maxTargets, test.expectedTargets);
        EXPECT_EQ(switches.sampleDurationSeconds, test.expectedSeconds);
    }
    defaults->setValue(true, "WFDisableProcessDiagnostics");
    EXPECT_TRUE(ProcessDiagnosticsSwitches::read(*defaults).disabled);
    EXPECT_FALSE(ProcessDiagnosticsSwitches::read(*defaults).enabledForAllFeedback);
}

TEST(ProcessDiagnosticsSelection, TheLongestRunCoversEveryTimeOutAndStop) {
    // For one process the time-outs add up to 105 s and the stops to 20 s, which makes 125. Four
    // of them take 500 s, and 9 + 34 for listing and archiving brings the total to 543 s.
    ProcessDiagnosticsSwitches defaults;
    // Four processes: 30 + 25 + 30 + 5 + 15 s of time-outs and 5 stops of 4 s
    // each; the listing and the archiver with theirs.
    EXPECT_EQ(defaults.maximumDuration(), std::chrono::seconds(4 * 125 + 9 + 34));
    EXPECT_GT(defaults.maximumDuration(), std::chrono::seconds(120));
}

TEST(ProcessDiagnosticsSelection, ParsesListingLinesOfTheSuiteOnly) {
    struct Case {
        std::string line;
        std::optional<std::int32_t> pid;
        std::string command;
    };
    // A line holds a pid, a name and a command. One space ends the name and any further spaces
    // belong to the command, so three leave two. With no command the name stands in for it.
    // 2147483648 is one above the largest 32-bit pid and is refused, whereas -5 is parsed, as only
    // form and range are checked here. Command bytes that are not UTF-8 pass through unchanged.
    const std::vector<Case> cases = {
        {"  734 /opt/wexlo/WexloHelper /opt/wexlo/WexloHelper --agent", 734, "/opt/wexlo/WexloHelper --agent"},
        {"+12 WexStatsService", 12, "WexStatsService"},
        {"12 WexStatsService   spaced  out", 12, "  spaced  out"},
        {"2147483648 WexloHelper", std::nullopt, ""},
        {"-5 WexloHelper", -5, "WexloHelper"},
        {"+-5 WexloHelper", std::nullopt, ""},
        {"734", std::nullopt, ""},
        {"garbage WexloHelper", std::nullopt, ""},
        {"12 /usr/bin/bash", std::nullopt, ""},
        {"12 WexloHelper \xff\xfe", 12, "\xff\xfe"},
    };
    for (const auto& test : cases) {
        const auto parsed = parseProcessLine(test.line);
        // Stops the test on a mismatch, so that neither optional is read below while empty.
        ASSERT_EQ(parsed.has_value(), test.pid.has_value()) << test.line;
        if (!parsed) continue;
        EXPECT_EQ(parsed->pid, *test.pid) << test.line;
        EXPECT_EQ(parsed->command, test.command) << test.line;
        EXPECT_FALSE(parsed->bundleIdentifier.has_value());
        EXPECT_EQ(parsed->discoverySources, std::vector<std::string>{"ps"});
    }
    // ps shows the 15-byte task name; the executable names the process.
    const auto lookup = [](pid_t) { return std::optional<std::string>("/opt/wexlo/ClassicPeerAgent"); };
    // The listed name has 15 of the 16 letters. The path from the lookup gives the full name as
    // its last part and also becomes executablePath.
    const auto parsed = parseProcessLine("99 ClassicPeerAgen /opt/wexlo/ClassicPeerAgent", lookup);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->name, "ClassicPeerAgent");
    EXPECT_EQ(parsed->executablePath, "/opt/wexlo/ClassicPeerAgent");
}

TEST(ProcessDiagnosticsSelection, MergingKeepsTheFirstFindingsAndAddsSources) {
    std::map<pid_t, TargetProcess> targets;
    auto first = process(5, "Wexlo", "org.example.Wexlo");
    first.discoverySources = {"currentProcess"};
    auto second = process(5, "Other", "org.example.Other");
    second.command = "/opt/Wexlo";
    // "currentProcess" is known from the first finding, so only "NSWorkspace" may be added, after
    // it.
    second.discoverySources = {"NSWorkspace", "currentProcess"};
    mergeTarget(first, targets);
    mergeTarget(second, targets);
    // A pid of 0 names no process to examine, so this merge must leave the map with its single
    // entry.
    mergeTarget(process(0, "Zero"), targets);
    ASSERT_EQ(targets.size(), 1u);
    // The first name and bundle identifier stay. The command comes from the second finding only
    // because the first had none.
    EXPECT_EQ(targets[5].name, "Wexlo");
    EXPECT_EQ(targets[5].bundleIdentifier, "org.example.Wexlo");
    EXPECT_EQ(targets[5].command, "/opt/Wexlo");
    EXPECT_EQ(targets[5].discoverySources, (std::vector<std::string>{"currentProcess", "NSWorkspace"}));
}

TEST(ProcessDiagnosticsSelection, PrioritiesPutNamedProcessesThenTheHelperThenTheApplicationFirst) {
    // Listed out of order on purpose of the checks: the result must come from sorting, not from
    // the order of discovery.
    const std::vector<TargetProcess> discovered = {
        process(40, "ClassicPeerAgent"), process(30, "Wexlo", WexFoundation::kShellAppBundleID()),
        process(20, "WexStatsService"),  process(12, "WexloHelper", WexFoundation::kHelperAppBundleID()),
        process(11, "WexStatsService"),
    };
    struct Case {
        std::string subject;
        std::int64_t maxTargets;
        std::vector<std::string> expected;
    };
    // Processes named in the text come first, then the helper, then the application, then the
    // rest; ties go by name and then by pid. In the second row both WexStatsService entries lead,
    // 11 before 20, and the helper takes the third place. When Wexlo and WexloHelper are both
    // named they tie, and the shorter name sorts first. A limit of 8 with five targets returns all
    // five.
    const std::vector<Case> cases = {
        {"memory", 3, {"WexloHelper#12", "Wexlo#30", "ClassicPeerAgent#40"}},
        {"wexstatsservice eats memory", 3, {"WexStatsService#11", "WexStatsService#20", "WexloHelper#12"}},
        {"WEXLO keeps hanging", 2, {"Wexlo#30", "WexloHelper#12"}},
        {"wexlohelper and wexlo hang", 2, {"Wexlo#30", "WexloHelper#12"}},
        {"memory", 8, {"WexloHelper#12", "Wexlo#30", "ClassicPeerAgent#40", "WexStatsService#11", "WexStatsService#20"}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(names(selectTargets(discovered, feedback(test.subject), test.maxTargets)), test.expected)
            << test.subject;
    }
    EXPECT_EQ(selectionPriority(process(1, "Other", "org.example.other"), "see org.example.other"), 0);
}

TEST(ProcessDiagnosticsSelection, FolderNamesAreCleanAndPadded) {
    // Characters that are not allowed each become a hyphen, then punctuation is trimmed from both
    // ends: "My App (2)" turns into "My-App--2-" and loses the last hyphen. Nothing left gives
    // "Process". Slashes are replaced, so a name cannot lead into another folder, while accented
    // letters stay.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"My App (2)", "My-App--2"}, {"...", "Process"},        {"", "Process"},       {"._Wexlo.app_.", "Wexlo.app"},
        {"Wexlo 🎧", "Wexlo"},      {"Ünïcode-ok", "Ünïcode-ok"}, {"a/../b", "a-..-b"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(sanitizedFolderName(name), expected) << name;
    EXPECT_EQ(targetFolderName(process(734, "WexloHelper")), "000734-WexloHelper");
    // Six digits are a minimum width, not a limit: a longer pid is kept whole.
    EXPECT_EQ(targetFolderName(process(1234567, "WexloHelper")), "1234567-WexloHelper");
}

TEST(ProcessDiagnosticsSelection, SuiteApplicationsByNameOrBundleIdentifier) {
    const auto& shell = WexFoundation::kShellAppBundleID();
    EXPECT_TRUE(isSuiteApplication("PlaybackRelay", std::nullopt));
    EXPECT_TRUE(isSuiteApplication("Anything", shell));
    // A longer identifier belongs to the suite only when a dot follows the known one. The same
    // prefix running on into "Other" is refused below.
    EXPECT_TRUE(isSuiteApplication("Anything", shell + ".XPCTestService"));
    EXPECT_TRUE(isSuiteApplication("Anything", WexFoundation::kHelperAppBundleID()));
    EXPECT_FALSE(isSuiteApplication("Anything", shell + "Other"));
    EXPECT_FALSE(isSuiteApplication("playbackrelay", std::nullopt));
}

} // namespace
} // namespace Wexlo
