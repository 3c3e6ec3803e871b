/*
 * Checks how backlight and keyboard light folders are found and chosen, and how levels convert to
 * raw values and back. The fixture writes small sysfs-like folders under a temporary root, and its
 * tests ask one BrightnessDevices object about them; the conversion test builds devices directly
 * and touches no files.
 */
#include "platform/display/BrightnessDevices.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace {

using platform::display::BacklightType;
using platform::display::BrightnessDevice;
using platform::display::BrightnessDevices;

class BrightnessDevicesTest : public ::testing::Test {
protected:
    // Ends each value with a newline, as sysfs does; without a type, no type file is written.
    void device(const std::filesystem::path& folder, const std::string& brightness, const std::string& maximum,
                const std::optional<std::string>& type = std::nullopt) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "brightness") << brightness << "\n";
        std::ofstream(folder / "max_brightness") << maximum << "\n";
        if (type) std::ofstream(folder / "type") << *type << "\n";
    }
    std::filesystem::path backlight(const std::string& name) { return root.path() / "backlight" / name; }
    std::filesystem::path led(const std::string& name) { return root.path() / "leds" / name; }

    // Must stay above devices, whose initializer uses root.path(): members are built in
    // declaration order.
    WexTesting::TemporaryFolder root;
    BrightnessDevices devices{root.path() / "backlight", root.path() / "leds"};
};

TEST_F(BrightnessDevicesTest, ScreenBacklightPrefersFirmwareThenPlatformThenRaw) {
    device(backlight("a_raw"), "10", "100", "raw");
    EXPECT_EQ(devices.screenBacklight()->name, "a_raw");
    device(backlight("b_platform"), "5", "10", "platform");
    EXPECT_EQ(devices.screenBacklight()->name, "b_platform");
    // Type outranks a usable range: this device wins although its maximum of 0 allows no level.
    // Folders added between calls must be seen, so the first answer may not be cached.
    device(backlight("c_firmware"), "0", "0", "firmware");
    const auto chosen = devices.screenBacklight();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->name, "c_firmware");
    EXPECT_EQ(chosen->subsystem, "backlight");
    EXPECT_EQ(chosen->type, BacklightType::firmware);
    EXPECT_EQ(chosen->level(), std::nullopt); // maximum 0
}

TEST_F(BrightnessDevicesTest, UnreadableOrUntypedBacklightsAreNotTheScreens) {
    device(backlight("garbled"), "x", "100", "firmware");
    device(backlight("untyped"), "1", "100");
    // Only one of the two is listed, and neither becomes the screen's, though one says firmware.
    EXPECT_EQ(devices.backlights().size(), 1u);
    EXPECT_EQ(devices.screenBacklight(), std::nullopt);
}

TEST_F(BrightnessDevicesTest, KeyboardLightIsTheKbdBacklightLed) {
    EXPECT_EQ(devices.keyboardBacklight(), std::nullopt);
    device(led("input3::capslock"), "1", "1");
    device(led("::kbd_backlight"), "1", "3"); // no device part: not a keyboard light
    EXPECT_EQ(devices.keyboardBacklight(), std::nullopt);
    device(led("tpacpi::kbd_backlight"), "1", "2");
    const auto keyboard = devices.keyboardBacklight();
    ASSERT_TRUE(keyboard.has_value());
    EXPECT_EQ(keyboard->subsystem, "leds");
    EXPECT_EQ(keyboard->name, "tpacpi::kbd_backlight");
    EXPECT_EQ(keyboard->level(), 0.5f);
}

TEST(BrightnessDevice, LevelsAndRawValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        std::uint32_t maximum;
        float level;
        std::optional<std::uint32_t> raw;
    };
    // 937 * 0.3 is about 281.1, giving 281, and 1 * 0.5 rounds up to 1. Finite levels outside 0 to
    // 1 are clamped; the others are refused, as is a maximum of 0. UINT32_MAX has no exact float
    // and rounds to 4294967296, so the last case catches an overflow.
    const std::vector<Case> cases{
        {937, 0.3f, 281},    {937, 0.0f, 0},  {937, 1.0f, 937},       {937, 1.5f, 937},
        {937, -0.2f, 0},     {937, nan, {}},  {937, infinity, {}},    {937, -infinity, {}},
        {0, 0.5f, {}},       {1, 0.5f, 1},    {UINT32_MAX, 1.0f, UINT32_MAX}};
    for (const auto& [maximum, level, raw] : cases) {
        BrightnessDevice device{"backlight", "b", BacklightType::raw, 0, maximum};
        EXPECT_EQ(device.rawBrightness(level), raw) << maximum << " " << level;
    }
    // A raw value read back gives the level within one step.
    BrightnessDevice device{"backlight", "b", BacklightType::raw, 281, 937};
    // 281 / 937 is about 0.29989, well inside the tolerance of one step, about 0.00107.
    EXPECT_NEAR(*device.level(), 0.3f, 1.0f / 937);
}

} // namespace
