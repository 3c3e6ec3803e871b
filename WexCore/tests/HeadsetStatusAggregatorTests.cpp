#include "WexCore/Discovery/HeadsetStatusAggregator.hpp"

#include <gtest/gtest.h>

using namespace WexCore;
using WexFoundation::Battery;
using WexFoundation::BudState;
using namespace std::chrono_literals;
using AggregatorPosition = Battery::Position;

namespace {

struct AggregatorFixture {
    platform::dispatch::ManualClock clock;
    HeadsetStatusAggregator aggregator{clock};
};

const std::set<BudState> kNoBuds{}, kLeftBud{BudState::left}, kRightBud{BudState::right},
    kBothBuds{BudState::left, BudState::right};

} // namespace

TEST(HeadsetStatusAggregator, RetentionWindowsByPosition) {
    struct Case {
        AggregatorPosition position;
        std::chrono::milliseconds age;
        bool returned;
    };
    const std::vector<Case> cases = {
        {AggregatorPosition::leftBud, 14900ms, true},      {AggregatorPosition::leftBud, 15000ms, false},
        {AggregatorPosition::rightBud, 14999ms, true},     {AggregatorPosition::chargingCase, 4999ms, true},
        {AggregatorPosition::chargingCase, 5000ms, false}, {AggregatorPosition::main, 0ms, false},
    };
    for (const auto& c : cases) {
        AggregatorFixture f;
        f.aggregator.record(Battery(c.position, 0.5, false), "A");
        f.clock.advance(c.age);
        EXPECT_EQ(f.aggregator.rememberedState(c.position, "A").has_value(), c.returned)
            << WexFoundation::description(c.position) << " " << c.age.count();
        // An expired reading is forgotten, not only hidden.
        if (!c.returned) EXPECT_FALSE(f.aggregator.rememberedState(c.position, "A"));
    }
}

TEST(HeadsetStatusAggregator, RecordingReplacesAndRestartsTheAgeAndDevicesStayApart) {
    AggregatorFixture f;
    f.aggregator.record(Battery(AggregatorPosition::leftBud, 0.5, false), "A");
    f.clock.advance(10s);
    f.aggregator.record(Battery(AggregatorPosition::leftBud, 0.4, true), "A");
    f.clock.advance(10s);
    const auto state = f.aggregator.rememberedState(AggregatorPosition::leftBud, "A");
    ASSERT_TRUE(state);
    EXPECT_DOUBLE_EQ(state->battery.level(), 0.4);
    EXPECT_FALSE(f.aggregator.rememberedState(AggregatorPosition::leftBud, "B"));
    EXPECT_NE(state->description().find("leftBud 40% (charging)"), std::string::npos);
}

TEST(HeadsetStatusAggregator, SideChangesMergeRememberedSetsFiveTimesThenDropThem) {
    AggregatorFixture f;
    // First advertisement: right primary, left in the ear.
    f.aggregator.rememberBudStates(kLeftBud, kNoBuds, "A", false);
    // Same side again: nothing changes.
    f.aggregator.rememberBudStates(kBothBuds, kBothBuds, "A", false);

    for (int change = 1; change <= 6; ++change) {
        auto inEar = kRightBud;
        auto inCase = kNoBuds;
        f.aggregator.applyRememberedBudStates(inEar, inCase, "A", true);
        EXPECT_EQ(inEar, kBothBuds) << change;  // merged each time, the sixth too
        f.aggregator.rememberBudStates(kRightBud, kNoBuds, "A", true);
        if (change == 6) {
            // Dropped, and this advertisement's own sets became the remembered ones.
            auto next = kNoBuds;
            auto nextCase = kNoBuds;
            f.aggregator.applyRememberedBudStates(next, nextCase, "A", false);
            EXPECT_EQ(next, kRightBud);
        } else {
            // Back to the remembered side: nothing merged there, and the
            // remembered sets are those of the first advertisement again.
            f.aggregator.rememberBudStates(kLeftBud, kNoBuds, "A", false);
        }
    }
}

TEST(HeadsetStatusAggregator, NoMergeWithoutBothRememberedSetsAndDevicesAreForgottenAfterAWhile) {
    AggregatorFixture f;
    auto inEar = kRightBud;
    auto inCase = kNoBuds;
    f.aggregator.applyRememberedBudStates(inEar, inCase, "A", true);
    EXPECT_EQ(inEar, kRightBud);

    f.aggregator.record(Battery(AggregatorPosition::leftBud, 0.5, false), "A");
    f.aggregator.rememberBudStates(kLeftBud, kNoBuds, "A", false);
    EXPECT_EQ(f.aggregator.deviceCount(), 1u);
    f.clock.advance(16min);
    f.aggregator.record(Battery(AggregatorPosition::leftBud, 0.5, false), "B");
    EXPECT_EQ(f.aggregator.deviceCount(), 1u);  // only B is left
}
