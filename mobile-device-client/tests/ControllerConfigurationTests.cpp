/*
 * Pins the numbers and the value behaviour of the controller configuration, along with the text
 * form of seconds in the log. The presets are flattened into arrays of doubles so that a whole
 * configuration can be compared at once. The same flattening shows that `updated` leaves its
 * source alone and that the Bluetooth reader swaps its configuration as a whole.
 */
#include "mobile-device-client/Controller/MobileDevicesControllerConfiguration.hpp"
#include "mobile-device-client/Device/MobileDeviceLog.hpp"
#include "mobile-device-client/tests/ScriptedBLEController.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace WexIMDClient {
namespace {

using Configuration = MobileDevicesControllerConfiguration;

// The thirteen fields in declaration order, for field-by-field comparisons.
std::array<double, 13> fields(const Configuration& c) {
    // The order here has to match the expected rows below. A field left out would not fail to
    // compile; the array would end in a 0 instead. Flags become 0 or 1, and the explicit
    // conversion is needed because a bool may not narrow to double inside braces.
    return {c.backgroundTaskInterval,
            c.tolerance,
            c.fullRefreshInterval,
            c.batteryRefreshInterval,
            c.companionRefreshInterval,
            c.poweredCompanionRefreshInterval,
            c.minimumCompanionBatteryStaleInterval,
            c.minDisconnectionTimeForConnectionTriggeredRefresh,
            double(c.throttlingDisabled),
            double(c.bluetoothEnabled),
            c.bluetoothScanTimeoutInSeconds,
            double(c.bluetoothScanAllServices),
            c.maxLastSuccessfulUpdateIntervalInSecondsBeforeRemoval};
}

TEST(MobileDevicesControllerConfiguration, PresetsHoldTheirValues) {
    struct Row {
        const char* name;
        const Configuration& preset;
        std::array<double, 13> expected;
    };
    const Row rows[] = {
        {"default", Configuration::defaultValue(), {30, 15, 120, 30, 120, 30, 2700, 60, 0, 1, 20, 0, 3600}},
        {"powerSaving", Configuration::powerSaving(), {60, 60, 240, 60, 240, 60, 2700, 90, 0, 1, 10, 0, 3600}},
        {"burnEverythingToTheGround", Configuration::burnEverythingToTheGround(),
         {10, 4, 0, 0, 0, 0, 0, 0, 1, 1, 50, 1, 3600}},
    };
    for (const auto& row : rows) EXPECT_EQ(fields(row.preset), row.expected) << row.name;
    EXPECT_EQ(Configuration::bluetoothBatteryDataFreshnessInterval, 30);
}

TEST(MobileDevicesControllerConfiguration, FieldsWithoutValuesTakeTheDeclaredDefaults) {
    // Designated initializers must follow the declaration order, so the two flags before the scan
    // timeout are simply skipped. The four fields left out fall back to the defaults checked
    // below.
    const Configuration nine{.backgroundTaskInterval = 1,
                             .tolerance = 2,
                             .fullRefreshInterval = 3,
                             .batteryRefreshInterval = 4,
                             .companionRefreshInterval = 5,
                             .poweredCompanionRefreshInterval = 6,
                             .minimumCompanionBatteryStaleInterval = 7,
                             .minDisconnectionTimeForConnectionTriggeredRefresh = 8,
                             .bluetoothScanTimeoutInSeconds = 9};
    EXPECT_FALSE(nine.throttlingDisabled);
    EXPECT_TRUE(nine.bluetoothEnabled);
    EXPECT_FALSE(nine.bluetoothScanAllServices);
    EXPECT_EQ(nine.maxLastSuccessfulUpdateIntervalInSecondsBeforeRemoval, 3600);
}

TEST(MobileDevicesControllerConfiguration, UpdatedChangesOnlyTheCopy) {
    // This is a reference to the shared preset, so a change made through it would show up in later
    // reads. The last check asks for the preset anew and still finds 15.
    const auto& preset = Configuration::defaultValue();
    EXPECT_EQ(fields(preset.updated([](Configuration&) {})), fields(preset));
    const auto changed = preset.updated([](Configuration& c) { c.tolerance = 99; });
    EXPECT_EQ(changed.tolerance, 99);
    EXPECT_EQ(Configuration::defaultValue().tolerance, 15);
}

TEST(MobileDeviceBLEController, StartsWithTheDefaultConfigurationAndTakesAWholeNewOne) {
    Testing::ScriptedBLEController reader;
    EXPECT_EQ(fields(reader.configuration()), fields(Configuration::defaultValue()));
    // This preset differs from the default in all fields but `bluetoothEnabled` and the removal
    // interval, so a partial takeover would show.
    reader.setConfiguration(Configuration::burnEverythingToTheGround());
    EXPECT_EQ(fields(reader.configuration()), fields(Configuration::burnEverythingToTheGround()));
}

} // namespace
} // namespace WexIMDClient

namespace WexIMDClient {
namespace {

TEST(MobileDeviceLog, SecondsAreTheShortestTextWithOneDecimalAtLeast) {
    // A whole number gains ".0", while 0.1 and 1152.25 keep just the digits needed, without
    // padding or binary rounding noise.
    const std::pair<double, const char*> rows[] = {{30, "30.0"}, {1152, "1152.0"}, {0.1, "0.1"}, {1152.25, "1152.25"}};
    for (const auto& [seconds, text] : rows) EXPECT_EQ(formattedSeconds(seconds), text) << seconds;
}

} // namespace
} // namespace WexIMDClient
