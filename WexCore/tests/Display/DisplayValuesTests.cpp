/*
 * Checks how the display state types behave as plain values: what a default-constructed one
 * equals, when two night shift modes are equal, and that equal values hash alike so that a set
 * holds them once. It also converts the theme from raw integers, where a number outside its two
 * cases gives no value. The tests share no state and build their values in place.
 */
#include "WexCore/Display/Backlight.hpp"
#include "WexCore/Display/NightShiftState.hpp"
#include "WexCore/Display/SystemTheme.hpp"
#include "WexCore/Display/TrueToneState.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

using WexCore::NightShiftState;
using NightMode = NightShiftState::Mode;

TEST(DisplayValues, InitialValuesAreOffAndManual) {
    EXPECT_EQ(WexCore::Backlight{}, (WexCore::Backlight{false, 0}));
    EXPECT_EQ(WexCore::TrueToneState{}, (WexCore::TrueToneState{false, false}));
    const NightShiftState state;
    EXPECT_FALSE(state.isUserEnabled || state.isActive || state.isSunSchedulingSupported);
    EXPECT_EQ(state.mode, NightMode::manual());
}

TEST(DisplayValues, NightShiftModesCompareByCaseAndBothTimes) {
    const NightMode night = NightMode::scheduled({22, 0}, {7, 0});
    // Beside the equal row, the scheduled rows change the end minutes, change the start hour, or
    // swap the two times. The swapped row would pass as equal if the times were compared without
    // regard to which is the start.
    const std::vector<std::pair<NightMode, bool>> cases{
        {NightMode::scheduled({22, 0}, {7, 0}), true}, {NightMode::scheduled({22, 0}, {7, 30}), false},
        {NightMode::scheduled({21, 0}, {7, 0}), false}, {NightMode::scheduled({7, 0}, {22, 0}), false},
        {NightMode::sun(), false},                      {NightMode::manual(), false}};
    for (const auto& [other, equal] : cases) {
        EXPECT_EQ(other == night, equal);
        // Equal values must have equal hashes, but unequal ones may collide, so the hash is
        // compared for the equal row alone.
        if (equal) EXPECT_EQ(std::hash<NightMode>{}(other), std::hash<NightMode>{}(night));
    }
    EXPECT_EQ(NightMode::sun().position(), 1u);
    EXPECT_EQ(night.position(), 2u);
}

TEST(DisplayValues, DistinctValuesHashApartInSets) {
    std::unordered_set<NightShiftState> states;
    // Four modes times two active flags give the eight states expected below. The all-zero
    // schedule must still count as different from manual and sun.
    for (const auto& mode : {NightMode::manual(), NightMode::sun(), NightMode::scheduled({22, 0}, {7, 0}), NightMode::scheduled({0, 0}, {0, 0})}) {
        for (const bool active : {false, true}) states.insert({true, active, false, mode});
    }
    states.insert({true, false, false, NightMode::sun()}); // already present
    EXPECT_EQ(states.size(), 8u);

    // The third value repeats the first, so four initialisers leave three elements.
    std::unordered_set<WexCore::Backlight> levels{{true, 0.5f}, {false, 0.5f}, {true, 0.5f}, {true, 0.3f}};
    EXPECT_EQ(levels.size(), 3u);
}

TEST(DisplayValues, SystemThemeRawValuesAndTexts) {
    using WexCore::SystemTheme;
    using WexFoundation::fromRawValue;
    EXPECT_EQ(fromRawValue<SystemTheme>(0), SystemTheme::light);
    EXPECT_EQ(fromRawValue<SystemTheme>(1), SystemTheme::dark);
    EXPECT_EQ(fromRawValue<SystemTheme>(2), std::nullopt);
    EXPECT_EQ(fromRawValue<SystemTheme>(-1), std::nullopt);
    EXPECT_EQ(WexFoundation::rawValue(SystemTheme::dark), 1);
    EXPECT_EQ(description(SystemTheme::light), "Light");
    EXPECT_EQ(description(SystemTheme::dark), "Dark");
}

} // namespace
