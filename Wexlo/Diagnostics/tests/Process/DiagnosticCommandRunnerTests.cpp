/*
 * Runs small shell scripts through runCommand and checks what comes back: the result record, the
 * bytes and mode of the output files, and whether processes the child started have ended. The
 * fixture gives a test a fresh temporary folder for its scripts, with an out folder below it for
 * the output. runCommand gets the temporary folder as its base, so result paths come back
 * relative, such as out/probe.stdout.txt. Because spec names its command "probe", the tests read
 * probe.stdout.txt and probe.stderr.txt straight from out. The last two tests call
 * relativeOutputPath and truncateOutput directly, with no child involved.
 */
#include "Wexlo/Diagnostics/DiagnosticCommandRunner.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "Wexlo/Diagnostics/tests/Process/FileText.hpp"
#include "testing/TemporaryFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace Wexlo {
namespace {

namespace fs = std::filesystem;

using testing::fileText;

void writeScript(const fs::path& path, const std::string& body, fs::perms permissions = fs::perms::owner_all) {
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is run. Linux can refuse to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << '\n';
    fs::permissions(path, permissions);
}

// Whether a process is gone (or a zombie nobody reaps in this container).
bool processEnded(pid_t pid) {
    const auto stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    // No text means the /proc entry is gone, so the process has ended and been reaped.
    if (stat.empty()) return true;
    // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' is
    // the anchor and the state letter comes two characters later. In "42 (sh) Z 1" the ')' is at
    // index 6 and the 'Z' at 8.
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// A killed process is reaped by whoever adopted it, a moment later.
bool endsSoon(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!processEnded(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Asks once more, so that an end during the last sleep still counts.
    return processEnded(pid);
}

// One row of the table below. An unset status or reason is still compared and demands that the
// result carry none, whereas an unset stdoutSize skips the size check.
struct RunnerCase {
    std::string label;
    std::string script{}; // empty: no such program
    double timeout = 10;
    std::int64_t stdoutLimit = 0;
    fs::perms permissions = fs::perms::owner_all;
    // Expectations.
    std::optional<std::int32_t> status{};
    std::optional<std::string> reason{};
    bool timedOut = false;
    std::optional<std::uintmax_t> stdoutSize{};
    bool stdoutTruncated = false;
    // Part of the expected error text. When set, it also selects the checks for a failed launch;
    // when unset, the result must have no launch error.
    std::optional<std::string> launchErrorHas{};
};

class DiagnosticCommandRunnerTest : public ::testing::Test {
protected:
    WexTesting::TemporaryFolder folder;
    fs::path out() const { return folder.path() / "out"; }
    void SetUp() override { fs::create_directory(out()); }

    CommandSpec spec(const std::string& program, double timeout = 10) const {
        CommandSpec spec;
        spec.name = "probe";
        spec.executableURL = folder.path() / program;
        spec.timeout = timeout;
        // truncateOutput leaves a file alone at a limit of 0, so tests about cutting set a limit
        // of their own.
        spec.stdoutByteLimit = 0;
        spec.stderrByteLimit = 250'000;
        return spec;
    }
};

TEST_F(DiagnosticCommandRunnerTest, RecordsHowEachChildEnded) {
    // A limit of 10 is shorter than the marker itself, so that file ends up holding the marker
    // alone. Output of exactly 4096 bytes at a limit of 4096 is not cut. The last time-out is 0.1
    // microseconds, which would be 0 in whole milliseconds, yet it must still end the child as a
    // time-out.
    const std::vector<RunnerCase> cases = {
        // head fails at the file-size limit, one byte past the byte limit.
        {.label = "over its limit", .script = "head -c 3000000 /dev/zero", .stdoutLimit = 1'500'000, .status = 1,
         .reason = "exit", .stdoutSize = 1'500'000, .stdoutTruncated = true},
        {.label = "exactly at its limit", .script = "head -c 4096 /dev/zero", .stdoutLimit = 4096, .status = 0,
         .reason = "exit", .stdoutSize = 4096},
        {.label = "limit below the marker", .script = "head -c 100 /dev/zero", .stdoutLimit = 10, .status = 0,
         .reason = "exit", .stdoutSize = truncationMarker(10).size(), .stdoutTruncated = true},
        {.label = "exit 3", .script = "exit 3", .status = 3, .reason = "exit"},
        {.label = "death by signal", .script = "kill -USR1 $$", .status = SIGUSR1, .reason = "uncaughtSignal"},
        {.label = "missing program", .launchErrorHas = "No such file or directory"},
        {.label = "not executable", .script = "exit 0", .permissions = fs::perms::owner_read | fs::perms::owner_write,
         .launchErrorHas = "Permission denied"},
        {.label = "time-out below a millisecond", .script = "exec sleep 30", .timeout = 0.0000001,
         .status = SIGTERM, .reason = "uncaughtSignal", .timedOut = true},
    };
    int index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // A new file name for each row keeps scripts apart, so the missing program really is
        // missing. The output files keep the same names from row to row.
        const std::string program = "program" + std::to_string(index++);
        if (!test.script.empty()) writeScript(folder.path() / program, test.script, test.permissions);
        auto command = spec(program, test.timeout);
        command.stdoutByteLimit = test.stdoutLimit;
        const auto result = runCommand(command, out(), folder.path());

        EXPECT_EQ(result.terminationStatus, test.status);
        EXPECT_EQ(result.terminationReason, test.reason);
        EXPECT_EQ(result.timedOut, test.timedOut);
        EXPECT_EQ(result.stdoutTruncated, test.stdoutTruncated);
        EXPECT_EQ(result.stdoutURL, "out/probe.stdout.txt");
        EXPECT_EQ(result.stderrURL, "out/probe.stderr.txt");
        const auto stdoutText = fileText(out() / "probe.stdout.txt");
        if (test.stdoutSize) {
            EXPECT_EQ(stdoutText.size(), *test.stdoutSize);
        }
        if (test.stdoutTruncated) {
            // The marker counts towards the size: the 1,500,000 bytes expected for the first row
            // include it at their end.
            EXPECT_TRUE(stdoutText.ends_with(truncationMarker(test.stdoutLimit)));
        }
        if (test.launchErrorHas) {
            ASSERT_TRUE(result.launchError.has_value());
            EXPECT_NE(result.launchError->find(*test.launchErrorHas), std::string::npos) << *result.launchError;
            EXPECT_EQ(stdoutText, "");
            // A failed launch leaves its reason in the stderr file too, while stdout exists but is
            // empty.
            EXPECT_EQ(fileText(out() / "probe.stderr.txt"),
                      "Failed to launch " + command.executableURL.string() + ": " + *result.launchError + "\n");
            EXPECT_FALSE(result.stderrTruncated || result.generatedOutputTruncated);
        } else {
            EXPECT_FALSE(result.launchError.has_value());
        }
        EXPECT_LE(result.startedAt, result.endedAt);
        // Output files are this user's alone.
        struct stat status {};
        ASSERT_EQ(::stat((out() / "probe.stdout.txt").c_str(), &status), 0);
        // The mask drops the file type bits. This runs for failed launches as well, so the file
        // must exist with this mode even when no child ran.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

TEST_F(DiagnosticCommandRunnerTest, MarkerNamesTheLimitInDecimalUnits) {
    // Units are powers of ten: 1,500,000 / 1,000,000 gives 1.5 MB. With 1024-based units the two
    // texts would say about 1.43 and 244.
    EXPECT_EQ(truncationMarker(1'500'000), "\n\n[Output truncated by Wexlo at 1.5 MB.]\n");
    EXPECT_EQ(truncationMarker(250'000), "\n\n[Output truncated by Wexlo at 250 KB.]\n");
}

TEST_F(DiagnosticCommandRunnerTest, AChildIgnoringSigtermIsKilledWithItsGroupAfterTwoSeconds) {
    // The shell ignores SIGTERM, and so does the sleep it starts; a forked
    // grandchild writes its pid and must end with the group.
    writeScript(folder.path() / "stubborn", "trap '' TERM\nsleep 60 &\necho $! > \"$1\"\nexec sleep 60");
    // The 1.5 s time-out leaves the script time to record the grandchild's pid before the first
    // signal arrives.
    auto command = spec("stubborn", 1.5);
    command.arguments = {(folder.path() / "grandchild").string()};
    const auto started = std::chrono::steady_clock::now();
    const auto result = runCommand(command, out(), folder.path());
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminationReason, "uncaughtSignal");
    EXPECT_EQ(result.terminationStatus, SIGKILL);
    // 1.5 s of time-out plus 2 s between SIGTERM and SIGKILL make 3.5 s. The upper bound stays far
    // below the 60 s sleeps, so a runner that waited for them would fail.
    EXPECT_GE(elapsed, std::chrono::milliseconds(3500));
    EXPECT_LT(elapsed, std::chrono::seconds(20));
    // std::stoi stops at the newline after the pid, and throws if the script never wrote one,
    // which fails the test.
    EXPECT_TRUE(endsSoon(std::stoi(fileText(folder.path() / "grandchild"))));
}

TEST_F(DiagnosticCommandRunnerTest, AGrandchildOfAChildThatHonoursSigtermEndsWithTheGroup) {
    // Without exec the shell stays alive beside its two sleeps. None of the three ignores SIGTERM,
    // so one signal to the group ends them all.
    writeScript(folder.path() / "forker", "sleep 60 &\necho $! > \"$1\"\nsleep 60");
    auto command = spec("forker", 1.5);
    command.arguments = {(folder.path() / "grandchild").string()};
    const auto result = runCommand(command, out(), folder.path());
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminationStatus, SIGTERM);
    EXPECT_TRUE(endsSoon(std::stoi(fileText(folder.path() / "grandchild"))));
}

TEST_F(DiagnosticCommandRunnerTest, TheChildGetsNoEnvironmentDescriptorOrInputOfThisProcess) {
    WexTesting::ScopedEnvironment environment;
    environment.set("LD_PRELOAD", "");
    environment.set("WEXLO_RUNNER_PROBE", "leaked");
    // Opened without close-on-exec, as a careless library would.
    std::ofstream(folder.path() / "stray-marker") << "x";
    const int stray = ::open((folder.path() / "stray-marker").c_str(), O_RDONLY);
    // Descriptors 0 to 2 are the standard streams, so only a number from 3 up can show a leak.
    ASSERT_GE(stray, 3);
    auto command = spec("sh");
    command.executableURL = "/bin/sh";
    // Three probes in one script: env prints the variables, readlink lists what the shell's own
    // descriptors point to, and cat ends at once only if its input is already at its end. The exit
    // status is that of cat, the last command.
    command.arguments = {"-c", "env; readlink /proc/$$/fd/*; cat"};
    const auto result = runCommand(command, out(), folder.path());
    ::close(stray);

    EXPECT_EQ(result.terminationStatus, 0);
    const auto text = fileText(out() / "probe.stdout.txt");
    // The newline in the search text pins the end of the value, so a longer PATH or locale would
    // not match.
    EXPECT_NE(text.find("LC_ALL=C\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PATH=/usr/bin:/bin\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("LD_PRELOAD"), std::string::npos) << text;
    EXPECT_EQ(text.find("WEXLO_RUNNER_PROBE"), std::string::npos) << text;
    EXPECT_EQ(text.find("stray-marker"), std::string::npos) << text;
    // Both outputs go to files, so this link is the child's standard input.
    EXPECT_NE(text.find("/dev/null"), std::string::npos) << text;
}

TEST_F(DiagnosticCommandRunnerTest, TheFileSizeLimitBoundsOutputWhileTheChildRuns) {
    // Without the limit the child would write 50 MB before the cut.
    writeScript(folder.path() / "flood", "head -c 50000000 /dev/zero && echo done >&2");
    auto command = spec("flood");
    command.stdoutByteLimit = 100'000;
    const auto result = runCommand(command, out(), folder.path());
    EXPECT_TRUE(result.stdoutTruncated);
    EXPECT_EQ(fs::file_size(out() / "probe.stdout.txt"), 100'000u);
    // The && lets echo run only if head succeeds. A missing "done" therefore shows that the write
    // failed while the child ran, rather than the file being cut afterwards.
    EXPECT_EQ(fileText(out() / "probe.stderr.txt").find("done"), std::string::npos)
        << "head must fail at the limit, not finish";
}

TEST_F(DiagnosticCommandRunnerTest, AGeneratedFileIsCutToItsOwnLimit) {
    writeScript(folder.path() / "writer", "head -c 5000 /dev/zero > \"$1\"");
    auto command = spec("writer");
    command.generatedOutputURL = out() / "sample.txt";
    command.generatedOutputByteLimit = 1000;
    // The script knows the path only as its first argument and the runner knows it from
    // generatedOutputURL, so both must name the same file.
    command.arguments = {command.generatedOutputURL->string()};
    const auto result = runCommand(command, out(), folder.path());
    EXPECT_TRUE(result.generatedOutputTruncated);
    EXPECT_EQ(result.generatedOutputURL, "out/sample.txt");
    EXPECT_EQ(fs::file_size(out() / "sample.txt"), 1000u);
}

TEST_F(DiagnosticCommandRunnerTest, AnOutputFileIsNeverOpenedThroughALink) {
    // The link's target does not exist. Opening the output through it with creation would make
    // "elsewhere", which the last check would find.
    fs::create_symlink(folder.path() / "elsewhere", out() / "probe.stdout.txt");
    writeScript(folder.path() / "quiet", "echo hello");
    const auto result = runCommand(spec("quiet"), out(), folder.path());
    EXPECT_TRUE(result.launchError.has_value());
    EXPECT_FALSE(fs::exists(folder.path() / "elsewhere"));
}

TEST(RelativeOutputPath, IsThePathBelowTheBaseElseTheFileName) {
    // A trailing slash on the base makes no difference. ProcessDiagnosticsOther merely starts with
    // the base's text and is not below it, so only the file name is returned.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"/w/ProcessDiagnostics/000734-WexloHelper/leaks.stdout.txt", "/w/ProcessDiagnostics",
         "000734-WexloHelper/leaks.stdout.txt"},
        {"/w/ProcessDiagnostics/process-discovery.stdout.txt", "/w/ProcessDiagnostics/",
         "process-discovery.stdout.txt"},
        {"/w/ProcessDiagnosticsOther/x.txt", "/w/ProcessDiagnostics", "x.txt"},
        {"/elsewhere/archive.stderr.txt", "/w/ProcessDiagnostics", "archive.stderr.txt"},
    };
    for (const auto& [file, base, expected] : cases) EXPECT_EQ(relativeOutputPath(file, base), expected) << file;
}

TEST(TruncateOutput, LeavesMissingFilesAndNonPositiveLimitsAlone) {
    WexTesting::TemporaryFolder folder;
    std::ofstream(folder.path() / "small") << std::string(100, 'x');
    EXPECT_FALSE(truncateOutput(folder.path() / "missing", 10));
    // A limit of zero or less means no cutting, not cutting to nothing; the file must still have
    // its 100 bytes after both calls.
    EXPECT_FALSE(truncateOutput(folder.path() / "small", 0));
    EXPECT_FALSE(truncateOutput(folder.path() / "small", -5));
    EXPECT_EQ(fs::file_size(folder.path() / "small"), 100u);
}

} // namespace
} // namespace Wexlo
