/*
 * Runs the brightness client directly against the in-memory services, without a controller in
 * between. Activation reads displays, keyboards and the night light into observable values, events
 * from the services then update those values, and the update calls travel the other way into the
 * recorded writes. Results are checked right after send(), with no drain or clock step. The last
 * two tests cover the log texts of the night light and the system theme, which works without
 * activating the client.
 */
#include "WexCore/Display/SystemThemeSetting.hpp"
#include "WexCore/tests/Display/DisplayFixture.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

namespace WexCore::testing {
namespace {

using BrightnessClient = DisplayFixture;

// The second activate() must not register again, hence one observer. The expected values are the
// ones the fixture put into the services.
TEST_F(BrightnessClient, ActivationFindsTheFeaturesOnceAndReadsEveryDisplay) {
    client->activate();
    client->activate();
    EXPECT_EQ(services->observerCount(), 1u);

    const auto displays = client->displaysByID();
    ASSERT_EQ(displays.size(), 2u);
    // The reference stays valid because the local map holds the record for the rest of the test.
    const auto& builtIn = *displays.at(1);
    EXPECT_TRUE(builtIn.available.value());
    EXPECT_TRUE(builtIn.canChangeBrightness.value());
    EXPECT_FLOAT_EQ(builtIn.brightness.value(), 0.4F);
    EXPECT_FLOAT_EQ(builtIn.userBrightness.value(), 0.4F); // none reported: the brightness
    EXPECT_FALSE(displays.at(2)->canChangeBrightness.value());

    EXPECT_TRUE(client->keyboardBacklightAvailable.value());
    EXPECT_FLOAT_EQ(client->keyboardBacklightBrightness.value(), 0.25F);
    EXPECT_FALSE(client->trueToneAvailable.value());
    EXPECT_TRUE(client->nightShiftAvailable.value());
    // The schedule is the fixture's, from 22:00 to 7:00, carried over from the status that
    // activation read.
    EXPECT_EQ(client->nightShiftState.value().schedule, (CBNightShiftSchedule{{22, 0}, {7, 0}}));
}

TEST_F(BrightnessClient, MissingFeaturesReadAsUnavailable) {
    auto bare = std::make_shared<platform::display::MemoryDisplayServices>();
    // Support alone is not enough: with no readable status the feature counts as unavailable and
    // the failure is logged.
    bare->setNightLight(true, std::nullopt); // supported, but the status does not read
    auto other = WCCoreBrightnessClient::make({.services = bare});
    // Created before activate(), since the message is expected during that call.
    WexTesting::LogLines log;
    other->activate();
    EXPECT_TRUE(other->displaysByID().empty());
    EXPECT_FALSE(other->keyboardBacklightAvailable.value());
    EXPECT_FALSE(other->nightShiftAvailable.value());
    EXPECT_TRUE(log.contains("Error fetching NightShift state from blue light client"));
    // With no keyboard found at activation there is nothing to write to, so the call has no
    // effect.
    other->updateKeyboardBrightnessWithValue(0.5F);
    EXPECT_TRUE(bare->keyboardWrites().empty());
}

TEST_F(BrightnessClient, DisplayEventsUpdateKnownRecordsAndKeepVanishedOnes) {
    client->activate();
    // Keeps the records from before the events, to show later that they are updated in place while
    // the map itself does not change.
    const auto before = client->displaysByID();

    // A display without a record: nothing.
    services->send({DisplayEvent::DisplayChanged{9, {true, 0.9F, 0.9F}}});
    EXPECT_FALSE(client->displaysByID().contains(9));

    services->send({DisplayEvent::DisplayChanged{1, {true, 0.6F, std::nullopt}}});
    EXPECT_FLOAT_EQ(before.at(1)->brightness.value(), 0.6F);
    EXPECT_FLOAT_EQ(before.at(1)->userBrightness.value(), 0.4F); // not reported: kept

    // Display 2 leaves, 3 arrives, 4 is listed but cannot be read.
    services->setDisplay(3, {.canChangeBrightness = true, .brightness = 0.1F});
    // Display 4 is in the list but has no reading, so it gets no record. Display 2 is missing from
    // the list yet keeps its record, which leaves 1, 2 and 3.
    services->setDisplayList({1, 3, 4});
    services->send({DisplayEvent::DisplayListChanged{}});
    const auto after = client->displaysByID();
    EXPECT_EQ(after.size(), 3u);
    EXPECT_TRUE(after.contains(2));
    EXPECT_TRUE(after.contains(3));
    EXPECT_FALSE(after.contains(4));
    EXPECT_EQ(after.at(1), before.at(1)); // the same record, updated in place
    EXPECT_EQ(before.size(), 2u);         // a snapshot: unchanged
}

TEST_F(BrightnessClient, WritesReachEveryKeyboardAndOnlyExistingFeatures) {
    // Added before activation because keyboards are collected there; one that turns up later is
    // not followed.
    services->setKeyboard(8, {.saturated = true, .brightness = 1});
    client->activate();
    EXPECT_TRUE(client->keyboardBacklightSaturated.value()); // the last keyboard read sets the values
    client->updateKeyboardBrightnessWithValue(0.3F);
    // One call writes to both keyboards, 7 from the fixture and 8 from this test, in that order.
    EXPECT_EQ(services->keyboardWrites(), (std::vector<std::pair<std::uint32_t, float>>{{7, 0.3F}, {8, 0.3F}}));

    client->updateDisplayBrightnessForDisplay(1, 0.7F);
    // The value is 4294967297, whose low 32 bits are 1. Cut down to 32 bits it would dim display 1
    // a second time, so the ID has to be checked before it is narrowed.
    client->updateDisplayBrightnessForDisplay(std::uint64_t{1} << 32 | 1, 0.7F); // no such 32-bit ID
    EXPECT_EQ(services->displayWrites(), (std::vector<std::pair<std::uint32_t, float>>{{1, 0.7F}}));

    WexTesting::LogLines log;
    client->updateTrueToneEnabled(true);
    EXPECT_TRUE(log.contains("TrueTone client failure"));
    client->updateNightShiftActive(true);
    // Support goes away after activation. The second call then logs a failure and writes nothing,
    // so true stays the single recorded write.
    services->setNightLight(false, std::nullopt);
    client->updateNightShiftActive(false);
    EXPECT_EQ(services->nightLightWrites(), std::vector<bool>{true});
    EXPECT_TRUE(log.contains("NightShift client failure"));
}

TEST_F(BrightnessClient, KeyboardAndNightLightFollowTheirEvents) {
    client->activate();
    services->send({DisplayEvent::KeyboardChanged{7, {true, 0.8F}}});
    EXPECT_TRUE(client->keyboardBacklightSaturated.value());
    EXPECT_FLOAT_EQ(client->keyboardBacklightBrightness.value(), 0.8F);
    services->send({DisplayEvent::KeyboardChanged{99, {false, 0.1F}}}); // attached later: not followed
    EXPECT_FLOAT_EQ(client->keyboardBacklightBrightness.value(), 0.8F);

    // Mode 1 replaces the fixture's 2, so the check below sees a value that came with the event.
    // The status field active arrives as isEnabled, and the mode number is passed through
    // unchanged.
    auto status = scheduledNightLight(1);
    status.active = true;
    services->send({DisplayEvent::NightLightChanged{status}});
    EXPECT_TRUE(client->nightShiftState.value().isEnabled);
    EXPECT_EQ(client->nightShiftState.value().mode, 1);
}

// Numbers outside 0 to 2 print as Unknown, on both sides of the range: 3 and -1.
TEST(NightShiftTexts, ModesAndStatesPrintAsTheLogShowsThem) {
    for (const auto& [mode, text] : std::vector<std::pair<CBNightShiftMode, std::string>>{
             {0, "Manual"}, {1, "Sun"}, {2, "Scheduled"}, {3, "Unknown"}, {-1, "Unknown"}}) {
        EXPECT_EQ(NightShiftModeToString(mode), text);
    }
    CBNightShiftState state;
    state.isUserEnabled = true;
    state.mode = 2;
    // Flags print as 1 and 0, and isEnabled was left at its default, which prints as 0.
    EXPECT_EQ(NightShiftStateToString(state), "🟠 User Enabled: 1, Enabled: 0, Mode: Scheduled");
}

TEST_F(BrightnessClient, SystemThemeNeedsThemeFunctionsAndKnownRawValues) {
    EXPECT_FALSE(systemThemeIsSupported(*client));
    EXPECT_EQ(currentSystemTheme(*client), std::nullopt);
    // Without theme support the setter is dropped, so the services still hold no theme.
    setCurrentSystemTheme(SystemTheme::dark, *client);
    EXPECT_EQ(services->theme(), std::nullopt);

    // Raw value 0 reads as light and dark is stored as 1. Setting no theme leaves the stored 1 as
    // it is.
    services->setThemeSupport(0);
    EXPECT_TRUE(systemThemeIsSupported(*client));
    EXPECT_EQ(currentSystemTheme(*client), SystemTheme::light);
    setCurrentSystemTheme(SystemTheme::dark, *client);
    EXPECT_EQ(currentSystemTheme(*client), SystemTheme::dark);
    setCurrentSystemTheme(std::nullopt, *client);
    EXPECT_EQ(services->theme(), 1);
    // The functions exist here but 2 matches no known theme, so the result is empty rather than a
    // guess.
    services->setThemeSupport(2);
    EXPECT_EQ(currentSystemTheme(*client), std::nullopt);
}

} // namespace
} // namespace WexCore::testing
