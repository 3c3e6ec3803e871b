#include "stats/Store/SessionTracker.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace WexStats;

namespace TrackerTesting {

using Action = SessionTracker::Action;
using Reason = SessionTracker::EndReason;
using S = StatsSignal;

// One input of the tracker: an event, a battery observation, host sleep or a tick.
struct Input {
    enum Kind { observe, touch, sleep, tick } kind;
    std::int64_t deviceKey = 0;
    std::int64_t at = 0;
    S signal = S::presence;
    std::int64_t value = 0;
};

Input event(std::int64_t key, std::int64_t at, S signal, std::int64_t value) {
    return {Input::observe, key, at, signal, value};
}
Input connected(std::int64_t key, std::int64_t at) { return event(key, at, S::hostConnection, 1); }
Input disconnected(std::int64_t key, std::int64_t at) { return event(key, at, S::hostConnection, 0); }
Input touched(std::int64_t key, std::int64_t at) { return {Input::touch, key, at}; }
Input sleeping(std::int64_t at) { return {Input::sleep, 0, at}; }
Input ticked(std::int64_t now) { return {Input::tick, 0, now}; }

SessionTracker::Actions run(SessionTracker& tracker, const std::vector<Input>& inputs) {
    SessionTracker::Actions all;
    for (const Input& input : inputs) {
        SessionTracker::Actions actions;
        switch (input.kind) {
        case Input::observe: actions = tracker.observe(input.deviceKey, input.at, input.signal, input.value); break;
        case Input::touch: actions = tracker.touch(input.deviceKey, input.at); break;
        case Input::sleep: actions = tracker.closeAllForSleep(input.at); break;
        case Input::tick: actions = tracker.tick(input.at); break;
        }
        all.insert(all.end(), actions.begin(), actions.end());
    }
    return all;
}

constexpr std::int64_t kEarliestTime = std::numeric_limits<std::int64_t>::min();

} // namespace TrackerTesting

using namespace TrackerTesting;

// Grace 60 s and idle time-out 900 s, as the service configures them.
TEST(SessionTracker, OpensAndClosesSessionsAtTheRightTimes) {
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        SessionTracker::Actions expected;
    };
    const Case cases[] = {
        {"a reconnect 60 s after the disconnect keeps the session and counts it",
         {connected(1, 100), disconnected(1, 200), connected(1, 260), event(1, 300, S::presence, 0)},
         {Action::open(1, 100), Action::close(1, 300, Reason::lost, 1)}},
        {"a reconnect 61 s after closes at the disconnect, uncounted, and opens again",
         {connected(1, 100), disconnected(1, 200), connected(1, 261)},
         {Action::open(1, 100), Action::close(1, 200, Reason::disconnect, 0), Action::open(1, 261)}},
        {"a second disconnect keeps the first time",
         {connected(1, 100), disconnected(1, 200), disconnected(1, 230), touched(1, 261)},
         {Action::open(1, 100), Action::close(1, 200, Reason::disconnect, 0)}},
        {"presence 0 during a pending disconnect closes at the disconnect",
         {connected(1, 100), disconnected(1, 200), event(1, 230, S::presence, 0), event(1, 240, S::presence, 0)},
         {Action::open(1, 100), Action::close(1, 200, Reason::lost, 0)}},
        {"a tick 900 s after the last activity keeps the session, 901 s closes it there",
         {connected(1, 100), touched(1, 150), ticked(1050), ticked(1051)},
         {Action::open(1, 100), Action::close(1, 150, Reason::idle, 0)}},
        {"a late time acts at the last activity",
         {connected(1, 100), touched(1, 500), disconnected(1, 300), ticked(560), ticked(561)},
         {Action::open(1, 100), Action::close(1, 500, Reason::disconnect, 0)}},
        {"a tick before the last activity closes nothing",
         {connected(1, 2000), ticked(1000)},
         {Action::open(1, 2000)}},
        {"sleep closes open sessions by ascending key, at most at the last activity, never before 1",
         {connected(3, 0), connected(2, 100), touched(2, 400), connected(1, 200), connected(4, 50),
          event(4, 60, S::presence, 0), sleeping(300), sleeping(400)},
         {Action::open(3, 0), Action::open(2, 100), Action::open(1, 200), Action::open(4, 50),
          Action::close(4, 60, Reason::lost, 0), Action::close(1, 200, Reason::sleep, 0),
          Action::close(2, 300, Reason::sleep, 0), Action::close(3, 1, Reason::sleep, 0)}},
        {"a tick closes by ascending key; an expired grace closes at the disconnect",
         {connected(5, 100), connected(2, 100), disconnected(5, 990), ticked(1051)},
         {Action::open(5, 100), Action::open(2, 100), Action::close(2, 100, Reason::idle, 0),
          Action::close(5, 990, Reason::disconnect, 0)}},
        {"times far apart saturate instead of wrapping",
         {connected(1, 50), disconnected(1, 100), ticked(kEarliestTime), touched(1, kEarliestTime)},
         {Action::open(1, 50)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionTracker tracker{.configuration = {.reconnectGrace = 60, .idleTimeout = 900}};
        EXPECT_EQ(run(tracker, c.inputs), c.expected);
    }
}

TEST(SessionTracker, EndReasonRawValuesAreTheStoredOnes) {
    for (std::int64_t raw = 0; raw <= 5; ++raw) {
        const auto reason = WexFoundation::fromRawValue<Reason>(raw);
        ASSERT_TRUE(reason) << raw;
        EXPECT_EQ(WexFoundation::rawValue(*reason), raw);
    }
    EXPECT_EQ(WexFoundation::fromRawValue<Reason>(5), Reason::crashRecovered);
    EXPECT_FALSE(WexFoundation::fromRawValue<Reason>(6));
    EXPECT_FALSE(WexFoundation::fromRawValue<Reason>(-1));
}
