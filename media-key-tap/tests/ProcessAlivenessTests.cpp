/*
 * Checks the liveness verdict in two layers. Fixed stat lines go through processStateFromStatLine
 * and isAliveState with no process involved, then isProcessAlive is asked about this process and
 * about forked children that HeldChild keeps in a chosen state.
 */
#include "media-key-tap/ProcessAliveness.hpp"
#include "media-key-tap/tests/ProcessFixtures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace KeyInterceptor {
namespace {

TEST(ProcessAliveness, ReadsTheStateAfterTheCommandName) {
    struct Case {
        std::string line;
        // No value means the line yields no state at all, which must count as not alive.
        std::optional<char> state;
        bool alive;
    };
    const Case cases[] = {
        {"812 (WexloHelper) R 1 812 812 0 -1", 'R', true},
        {"812 (WexloHelper) S 1 812 812 0 -1", 'S', true},
        {"812 (WexloHelper) D 1 812 812 0 -1", 'D', true},
        {"812 (WexloHelper) I 1 812 812 0 -1", 'I', true},
        {"812 (WexloHelper) Z 1 812 812 0 -1", 'Z', false},
        {"812 (WexloHelper) X 1 812 812 0 -1", 'X', false},
        {"812 (WexloHelper) T 1 812 812 0 -1", 'T', false},
        {"812 (WexloHelper) t 1 812 812 0 -1", 't', false},
        // A command name may hold ") " and parentheses: the last ")" closes it.
        {"812 (evil) S (x) Z 1 812 812 0 -1", 'Z', false},
        {"812 (a) R) S 1 812", 'S', true},
        {"812 (WexloHelper) S", 'S', true},
        {"", std::nullopt, false},
        {"812 WexloHelper S 1", std::nullopt, false},
        {"812 (WexloHelper)", std::nullopt, false},
        {"812 (WexloHelper)S 1", std::nullopt, false},
        {"812 (WexloHelper) SS 1", std::nullopt, false},
        {"812 )WexloHelper( S 1", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto state = processStateFromStatLine(c.line);
        EXPECT_EQ(state, c.state);
        // For an unreadable line the && stops before the empty optional is dereferenced and gives
        // false.
        EXPECT_EQ(state && isAliveState(*state), c.alive);
    }
}

TEST(ProcessAliveness, RealProcessesInEachState) {
    EXPECT_TRUE(isProcessAlive(getpid()));
    // A zombie still owns its process identifier until it is reaped, so the identifier's existence
    // alone would not prove life.
    const HeldChild zombie(HeldChild::State::zombie);
    EXPECT_FALSE(isProcessAlive(zombie.pid()));
    const HeldChild stopped(HeldChild::State::stopped);
    EXPECT_FALSE(isProcessAlive(stopped.pid()));
    const HeldChild reaped(HeldChild::State::reaped);
    EXPECT_FALSE(isProcessAlive(reaped.pid()));
    // 0 and -1 would address process groups, not a process.
    EXPECT_FALSE(isProcessAlive(0));
    EXPECT_FALSE(isProcessAlive(-1));
}

} // namespace
} // namespace KeyInterceptor
