/*
 * Checks the integrator as a pure function: a span, a starting state, events and activity points
 * go in; seconds per value, transitions and a final state come out. Activity points split the span
 * into gaps, and each gap credits at most maxCreditGap seconds to the values then in force. The
 * first test compares whole results, the second the counting accessors built on them.
 */
#include "stats/Timeline/SignalTimelineIntegrator.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace WexStats;

namespace IntegratorTesting {

using Integrator = SignalTimelineIntegrator;
using S = StatsSignal;
// The ends of the 64-bit range, whose distance does not fit into 64 bits itself.
constexpr std::int64_t kLastTime = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kFirstTime = std::numeric_limits<std::int64_t>::min();

// The fields from start to maxCreditGap are the arguments of integrate in their order, and the
// last three are the expected results.
struct IntegrationCase {
    const char* name;
    std::int64_t start;
    std::int64_t end;
    Integrator::SignalValues initial;
    std::vector<Integrator::Event> events;
    std::vector<std::int64_t> activity;
    std::int64_t maxCreditGap;
    Integrator::Result::SecondsTable seconds;
    Integrator::Result::TransitionLists transitions;
    Integrator::SignalValues finalState;
};

} // namespace IntegratorTesting

using namespace IntegratorTesting;

TEST(SignalTimelineIntegrator, CreditsCappedGapsAndRecordsTransitions) {
    // With no point inside, 0 to 5000 is one gap worth 2100 s, credited to the state at 0; the
    // audio event at 10 is recorded but earns nothing. Points at 600 and 4000 give 600 + 2100 =
    // 2700. In the repeat case, value 1 earns 40 + 20 = 60 s and value 0 the last 40. For two
    // events at time 5, just the second earns seconds, though both transitions are listed.
    const IntegrationCase cases[] = {
        {"empty span ignores its events", 100, 100, {{S::hostConnection, 1}}, {{100, S::hostConnection, 0}}, {100},
         2100, {}, {}, {{S::hostConnection, 1}}},
        {"reversed span ignores its events", 200, 100, {}, {{150, S::audioState, 1}}, {150}, 2100, {}, {}, {}},
        {"no point inside: one capped credit, then every event up to the end without seconds", 0, 5000,
         {{S::hostConnection, 1}}, {{10, S::audioState, 1}, {5000, S::audioState, 2}, {5001, S::audioState, 3}},
         {-5, 6000}, 2100, {{S::hostConnection, {{1, 2100}}}},
         {{S::audioState, {{10, std::nullopt, 1}, {5000, 1, 2}}}}, {{S::hostConnection, 1}, {S::audioState, 2}}},
        {"each gap capped on its own: 600 + 2100", 0, 4000, {{S::hostConnection, 1}}, {}, {600, 4000}, 2100,
         {{S::hostConnection, {{1, 2700}}}}, {}, {{S::hostConnection, 1}}},
        {"values are credited from their own event time; a repeat records nothing", 0, 100,
         {{S::audioState, 1}}, {{40, S::audioState, 1}, {60, S::audioState, 0}, {60, S::inEarLeft, 1}},
         {40, 40, 60}, 2100, {{S::audioState, {{0, 40}, {1, 60}}}, {S::inEarLeft, {{1, 40}}}},
         {{S::audioState, {{60, 1, 0}}}, {S::inEarLeft, {{60, std::nullopt, 1}}}},
         {{S::audioState, 0}, {S::inEarLeft, 1}}},
        {"events at one time apply in list order", 0, 10, {}, {{5, S::listeningMode, 1}, {5, S::listeningMode, 2}},
         {5}, 2100, {{S::listeningMode, {{2, 5}}}},
         {{S::listeningMode, {{5, std::nullopt, 1}, {5, 1, 2}}}}, {{S::listeningMode, 2}}},
        {"the widest span saturates instead of wrapping", kFirstTime, kLastTime, {{S::lidOpen, 1}}, {}, {0}, kLastTime,
         {{S::lidOpen, {{1, kLastTime}}}}, {}, {{S::lidOpen, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Integrator::integrate(c.start, c.end, c.initial, c.events, c.activity, c.maxCreditGap);
        EXPECT_EQ(result.secondsTable(), c.seconds);
        EXPECT_EQ(result.transitionLists(), c.transitions);
        EXPECT_EQ(result.finalState(), c.finalState);
    }
}

// The counts leave out a signal's first value (no `from`) and repeats of a value.
TEST(SignalTimelineIntegrator, AccessorsCountOnlyTransitionsBetweenPresentValues) {
    const std::vector<Integrator::Event> events = {
        {1, S::audioState, 1}, {2, S::audioState, 2}, {3, S::audioState, 1}, {4, S::audioState, 2},
        {5, S::audioState, 3}, {6, S::audioState, 1},
    };
    // A point at each event makes every value earn its seconds from the moment it begins.
    const std::vector<std::int64_t> points = {1, 2, 3, 4, 5, 6};
    const auto result = Integrator::integrate(0, 10, {}, events, points, 2100);
    EXPECT_EQ(result.transitions(S::audioState, 1), 2);       // first 1 has no from
    EXPECT_EQ(result.transitions(S::audioState, 2), 2);
    // With two values the first is the one left and the second the one entered: 1 to 2 happens at
    // 2 and at 4. With one value, arrivals count wherever they come from, so 1 is entered at 3
    // from 2 and at 6 from 3.
    EXPECT_EQ(result.transitions(S::audioState, 1, 2), 2);
    EXPECT_EQ(result.transitions(S::audioState, 3, 1), 1);
    EXPECT_EQ(result.transitions(S::audioState, 2, 1), 1);
    EXPECT_EQ(result.transitions(S::inEarLeft, 1), 0);
    EXPECT_EQ(result.seconds(S::audioState, 1), 1 + 1 + 4);   // [1,2), [3,4), [6,10]
    // A value that never occurred, or a signal without events, reads as 0 instead of failing.
    EXPECT_EQ(result.seconds(S::audioState, 9), 0);
    EXPECT_EQ(result.seconds(S::inEarLeft, 1), 0);
}
