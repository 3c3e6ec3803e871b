/*
 * Starts real child processes through KeyInterceptorAgentProcess and checks both ends of their
 * life. An executable must pass refusalReason() before start() will run it. A started agent then
 * ends either through stop(), which returns its status without calling the exit handler, or by
 * itself, which calls the handler. In both cases the child must be reaped and stop() must keep
 * answering the same status.
 */
#include "media-key-tap/host/KeyInterceptorAgentProcess.hpp"

#include "testing/Inbox.hpp"
#include "testing/ScopedEnvironment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <csignal>
#include <sys/wait.h>

namespace KeyInterceptor {
namespace {

using platform::posix::ProcessStatus;
using platform::xpc::PeerPolicy;

// Whether pid is no child of this process any more (it was reaped).
bool isReaped(pid_t pid) {
    // WNOHANG gives 0 for a child that still runs and its pid for an unreaped one, so both answer
    // false. The latter is reaped by this very call.
    errno = 0;
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(KeyInterceptorAgentProcess, OnlyTheInstalledAgentMayRun) {
    const struct {
        // No reason means the executable is accepted; otherwise the text is a part of the expected
        // refusal.
        const char* executable;
        std::optional<std::string> reason;
    } cases[] = {
        {WEXLO_FAKE_KEY_INTERCEPTOR_AGENT, std::nullopt},
        {WEXLO_KEY_INTERCEPTOR, std::nullopt},
        {WEXLO_KEY_INTERCEPTOR_TEST_AGENT, std::nullopt},
        {WEXLO_FAKE_KEY_INTERCEPTOR_IMPOSTOR, "does not satisfy the requirement"},
        {"/nonexistent/KeyInterceptor", "cannot be found"},
        {"/bin/true", "lies outside the installation"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.executable);
        const auto reason = KeyInterceptorAgentProcess::refusalReason(entry.executable, PeerPolicy::standard());
        if (!entry.reason) {
            EXPECT_EQ(reason, std::nullopt);
            continue;
        }
        ASSERT_TRUE(reason.has_value());
        EXPECT_THAT(*reason, ::testing::HasSubstr(*entry.reason));
        // start() has to refuse by itself, whether or not its caller asked for the reason first.
        EXPECT_THROW((void)KeyInterceptorAgentProcess::start(entry.executable, PeerPolicy::standard(), {}),
                     KeyInterceptorAgentProcess::StartError);
    }
}

TEST(KeyInterceptorAgentProcess, TheInstalledAgentIsTheBuiltOne) {
    // canonical() resolves links and relative parts, so two spellings of one file compare equal;
    // it throws when the file is missing.
    EXPECT_EQ(std::filesystem::canonical(KeyInterceptorAgentProcess::installedExecutable()),
              std::filesystem::canonical(WEXLO_KEY_INTERCEPTOR));
}

TEST(KeyInterceptorAgentProcess, StopEndsAndReapsTheAgentWithoutReportingAnExit) {
    // Declared before the agent, because the exit handler refers to it and must not outlive it.
    WexTesting::Inbox<ProcessStatus> exits;
    auto agent = KeyInterceptorAgentProcess::start(WEXLO_FAKE_KEY_INTERCEPTOR_AGENT, PeerPolicy::standard(),
                                                   [&](ProcessStatus status) { exits.push(status); });
    const pid_t pid = agent->processID();
    const auto status = agent->stop();
    EXPECT_EQ(status, (ProcessStatus{ProcessStatus::Kind::signalled, SIGTERM}));
    EXPECT_TRUE(isReaped(pid));
    // The child is already reaped, so a second stop() can only repeat the status it kept.
    EXPECT_EQ(agent->stop(), status);
    // Destroying the agent before the check also catches an exit reported during destruction.
    agent.reset();
    EXPECT_TRUE(exits.values().empty());
}

TEST(KeyInterceptorAgentProcess, AnAgentThatEndsByItselfIsReapedAndReported) {
    WexTesting::ScopedEnvironment environment;
    // Set before start(), since the child gets its environment when it is spawned.
    environment.set("WEXLO_FAKE_AGENT_EXIT", "3");
    WexTesting::Inbox<ProcessStatus> exits;
    auto agent = KeyInterceptorAgentProcess::start(WEXLO_FAKE_KEY_INTERCEPTOR_AGENT, PeerPolicy::standard(),
                                                   [&](ProcessStatus status) { exits.push(status); });
    const ProcessStatus exited{ProcessStatus::Kind::exited, 3};
    EXPECT_THAT(exits.waitFor(1), ::testing::ElementsAre(exited));
    EXPECT_TRUE(isReaped(agent->processID()));
    // Stopping an agent that is already gone gives its own exit status 3, not a signal.
    EXPECT_EQ(agent->stop(), exited);
}

} // namespace
} // namespace KeyInterceptor
