#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/PosixError.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace platform::posix;
using namespace std::chrono_literals;

namespace {

using Kind = ProcessStatus::Kind;

SpawnOptions child(std::vector<std::string> arguments, bool endsWithParent = false) {
    SpawnOptions options;
    options.arguments = {WEXLO_POSIX_TEST_CHILD};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.endsWithParent = endsWithParent;
    return options;
}

std::vector<std::string> nulSeparated(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    return parts;
}

// Both ways of starting a child (posix_spawn, and fork for a child that
// ends with its parent) behave the same.
class ChildProcessTest : public ::testing::TestWithParam<bool> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(SpawnPaths, ChildProcessTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EndsWithParent" : "PosixSpawn"; });

TEST_P(ChildProcessTest, TellsExitStatusFromDeathBySignal) {
    struct Case {
        std::vector<std::string> arguments;
        ProcessStatus expected;
    };
    const Case cases[] = {
        {{"exit", "0"}, {Kind::exited, 0}},
        {{"exit", "3"}, {Kind::exited, 3}},
        {{"exit", "255"}, {Kind::exited, 255}},
        {{"signal", std::to_string(SIGUSR1)}, {Kind::signalled, SIGUSR1}},
        {{"signal", std::to_string(SIGKILL)}, {Kind::signalled, SIGKILL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const auto result = ChildProcess::run(child(c.arguments, GetParam()));
        EXPECT_EQ(result.status, c.expected);
        EXPECT_FALSE(result.timedOut);
    }
}

TEST_P(ChildProcessTest, PassesArgumentsVerbatimWithoutAShell) {
    const std::vector<std::string> arguments = {
        "two words", "\"double\" 'single'", "$HOME", "`id`", "a;b|c&d", "*", "", "line\nbreak", "back\\slash",
    };
    std::vector<std::string> all = {"args"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto result = ChildProcess::run(child(all, GetParam()));
    EXPECT_EQ(result.status, (ProcessStatus{Kind::exited, 0}));
    EXPECT_EQ(nulSeparated(result.output), arguments);
}

TEST_P(ChildProcessTest, FailureToStartIsAnError) {
    SpawnOptions options;
    options.arguments = {"/nonexistent/program"};
    options.endsWithParent = GetParam();
    try {
        (void)ChildProcess::spawn(options);
        ADD_FAILURE() << "started a missing program";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
}

TEST(ChildProcess, UsesTheGivenEnvironmentOnly) {
    auto options = child({"env", "WEXLO_POSIX_TEST"});
    options.environment = std::vector<std::string>{"WEXLO_POSIX_TEST=with spaces = and more"};
    EXPECT_EQ(ChildProcess::run(options).output, "with spaces = and more");

    options.environment = ChildProcess::environmentWith({{"WEXLO_POSIX_TEST", "replaced"}});
    EXPECT_EQ(ChildProcess::run(options).output, "replaced");

    options = child({"env", "PATH"});
    options.environment = std::vector<std::string>{};
    EXPECT_EQ(ChildProcess::run(options).output, "");
}

// Several megabytes on both pipes at once: neither the child nor the
// reader stalls on a full pipe, and nothing is lost.
TEST(ChildProcess, DrainsLargeOutputOnBothPipes) {
    constexpr std::size_t kBytes = 8 * 1024 * 1024;
    const auto result = ChildProcess::run(child({"flood", std::to_string(kBytes)}), {.timeLimit = 120s});
    EXPECT_EQ(result.status, (ProcessStatus{Kind::exited, 0}));
    ASSERT_EQ(result.output.size(), kBytes);
    ASSERT_EQ(result.error.size(), kBytes);
    for (std::size_t i = 0; i < kBytes; i += 997) ASSERT_EQ(result.output[i], 'a' + (i % 1000) % 26) << i;
    EXPECT_EQ(result.output, result.error);
}

TEST(ChildProcess, FeedsInputWhileReadingOutput) {
    auto options = child({"cat"});
    options.input = ChildStream::pipe;
    std::string input(4 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7);
    const auto result = ChildProcess::run(options, {.timeLimit = 120s}, input);
    EXPECT_EQ(result.status, (ProcessStatus{Kind::exited, 0}));
    EXPECT_TRUE(result.output == input);
}

// At the time limit a child gets SIGTERM, and SIGKILL after the grace (at
// once without one); one that ignores SIGTERM dies of SIGKILL.
TEST(ChildProcess, TimeLimitEndsTheChild) {
    struct Case {
        const char* mode;
        std::chrono::milliseconds limit;
        std::chrono::milliseconds grace;
        int signal;
    };
    // The child that ignores SIGTERM gets time to start first: a SIGTERM that
    // lands before it is ignored would end it too early on a loaded machine.
    const Case cases[] = {
        {"sleep", 200ms, 0ms, SIGKILL},
        {"sleep", 200ms, 5000ms, SIGTERM},
        {"ignore-term", 3000ms, 200ms, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " grace " + std::to_string(c.grace.count()));
        const auto result = ChildProcess::run(child({c.mode}), {.timeLimit = c.limit, .terminationGrace = c.grace});
        EXPECT_TRUE(result.timedOut);
        EXPECT_EQ(result.status, (ProcessStatus{Kind::signalled, c.signal}));
    }
}

TEST(ChildProcess, OutputOverTheLimitEndsTheChildAndIsDropped) {
    RunLimits limits;
    limits.outputLimit = 100000;
    const auto result = ChildProcess::run(child({"flood", "10000000"}), limits);
    EXPECT_TRUE(result.outputTooLarge);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.output.empty());
    EXPECT_EQ(result.status, (ProcessStatus{Kind::signalled, SIGKILL}));
}

TEST(ChildProcess, KeepsOnlyTheEndOfStandardErrorWhenAsked) {
    RunLimits limits;
    limits.errorKept = 10;
    const auto result = ChildProcess::run(child({"flood", "100000"}), limits);
    EXPECT_EQ(result.output.size(), 100000u);
    EXPECT_EQ(result.error, result.output.substr(result.output.size() - 10));
}

TEST(ChildProcess, EndingTheObjectKillsAndReapsARunningChild) {
    pid_t pid = -1;
    {
        auto running = ChildProcess::spawn(child({"sleep"}));
        pid = running.pid();
        EXPECT_FALSE(running.tryWait().has_value());
    }
    errno = 0;
    EXPECT_NE(::kill(pid, 0), 0); // neither running nor a zombie
    EXPECT_EQ(errno, ESRCH);
}

// A child started with endsWithParent gets SIGTERM when its parent dies,
// even of SIGKILL.
TEST(ChildProcess, ChildThatEndsWithItsParentDiesWhenTheParentIsKilled) {
    auto parent = ChildProcess::spawn(child({"parent"}));
    const auto line = parent.readLine(30s);
    ASSERT_TRUE(line.has_value());
    const pid_t grandchild = std::stoi(*line);
    parent.signal(SIGKILL);
    EXPECT_EQ(parent.wait(), (ProcessStatus{Kind::signalled, SIGKILL}));

    // Gone, or a zombie waiting for whoever adopted it.
    const auto ended = [&] {
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended());
}

TEST(ChildProcess, OwnProcessGroupAndCloseOnExecPipes) {
    auto options = child({"sleep"});
    options.ownProcessGroup = true;
    auto running = ChildProcess::spawn(options);
    EXPECT_EQ(::getpgid(running.pid()), running.pid());
    for (const auto* end : {&running.output(), &running.error()}) {
        EXPECT_EQ(::fcntl(end->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
    running.signal(SIGTERM);
    EXPECT_EQ(running.wait(), (ProcessStatus{Kind::signalled, SIGTERM}));
}

TEST_P(ChildProcessTest, StartsWithDefaultSignalsAndOnlyItsStandardStreams) {
    // This thread blocks SIGTERM, the process ignores SIGUSR2, and a
    // descriptor lacks close-on-exec: none of it reaches the child.
    sigset_t term;
    sigset_t previousMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &previousMask);
    const auto previousUsr2 = std::signal(SIGUSR2, SIG_IGN);
    char strayPath[] = "/tmp/wexlo-stray-XXXXXX";
    const int stray = ::mkstemp(strayPath); // without close-on-exec

    SpawnOptions options;
    options.arguments = {"/bin/sh", "-c", "readlink /proc/$$/fd/*; kill -USR2 $$; sleep 1"};
    options.endsWithParent = GetParam();
    const auto result = ChildProcess::run(options, {.timeLimit = 10s});

    ::close(stray);
    ::unlink(strayPath);
    std::signal(SIGUSR2, previousUsr2);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    EXPECT_EQ(result.status, (ProcessStatus{Kind::signalled, SIGUSR2}));
    EXPECT_EQ(result.output.find("wexlo-stray"), std::string::npos) << result.output;

    auto sleeper = child({"sleep"}, GetParam());
    pthread_sigmask(SIG_BLOCK, &term, &previousMask);
    auto running = ChildProcess::spawn(sleeper);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    running.signal(SIGTERM);
    EXPECT_EQ(running.wait(), (ProcessStatus{Kind::signalled, SIGTERM}));
}

TEST(ChildProcess, WritesStreamsToGivenFilesWithinTheFileSizeLimit) {
    char path[] = "/tmp/wexlo-child-file-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    auto options = child({"flood", "100000"});
    options.output = ChildStream::file;
    options.error = ChildStream::file;
    options.outputFile = file;
    options.errorFile = file;
    options.fileSizeLimit = 5000;
    const auto result = ChildProcess::run(options, {.timeLimit = 10s});
    struct stat status {};
    ::fstat(file, &status);
    ::close(file);
    ::unlink(path);
    // The write past the limit fails (SIGXFSZ is ignored), so the child ends on its own.
    EXPECT_TRUE(result.status.exited()) << result.status.value;
    EXPECT_EQ(status.st_size, 5000);

    options.outputFile = -1;
    EXPECT_THROW(ChildProcess::spawn(options), PosixError);
}

TEST(ChildProcess, WaitsForExitWithoutReapingAndSignalsItsGroup) {
    auto options = child({"ignore-term"});
    options.ownProcessGroup = true;
    auto running = ChildProcess::spawn(options);
    EXPECT_FALSE(running.waitForExit(std::chrono::steady_clock::now() + 50ms));
    running.signalGroup(SIGKILL);
    EXPECT_TRUE(running.waitForExit(std::chrono::steady_clock::now() + 10s));
    // Ended but not reaped: still this child's pid.
    EXPECT_EQ(::kill(running.pid(), 0), 0);
    EXPECT_EQ(running.wait(), (ProcessStatus{Kind::signalled, SIGKILL}));
    EXPECT_TRUE(running.waitForExit(std::chrono::steady_clock::now()));
}
