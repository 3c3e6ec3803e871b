#pragma once

// The brightness devices of sysfs: screen backlights
// (/sys/class/backlight/<name>/) and the keyboard light
// (/sys/class/leds/<name>::kbd_backlight/), read from root folders that tests
// replace with trees of their own. Each folder holds "brightness" and
// "max_brightness"; a backlight also "type" (firmware, platform, raw).
//
// GUARANTEES
// - The screen's backlight is the firmware one, else the platform one, else
//   a raw one (names break ties).
// - A level is brightness ÷ maximum, from 0 to 1; a device whose maximum is 0
//   has no level.
// - rawBrightness() refuses levels that are not finite and keeps the result
//   within 0 and the maximum.
// - Unreadable files read as absent; nothing throws. Writes go elsewhere
//   (through the login session), never to these files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::display {

enum class BacklightType { firmware, platform, raw };

struct BrightnessDevice {
    std::string subsystem; // "backlight" or "leds": the name the login session takes
    std::string name;      // the folder's name ("intel_backlight", "tpacpi::kbd_backlight")
    std::optional<BacklightType> type;
    std::uint32_t brightness = 0;
    std::uint32_t maxBrightness = 0;

    // brightness ÷ maxBrightness; none when the maximum is 0.
    std::optional<float> level() const;
    // The raw value for a level; none for a level that is not finite or a
    // maximum of 0.
    std::optional<std::uint32_t> rawBrightness(float level) const;

    friend bool operator==(const BrightnessDevice&, const BrightnessDevice&) = default;
};

// "<device>::kbd_backlight": the LED of a keyboard light.
bool isKeyboardLightName(std::string_view name);

class BrightnessDevices {
public:
    explicit BrightnessDevices(std::filesystem::path backlightRoot = "/sys/class/backlight",
                               std::filesystem::path ledsRoot = "/sys/class/leds")
        : backlightRoot_(std::move(backlightRoot)), ledsRoot_(std::move(ledsRoot)) {}

    // Every readable backlight, in name order.
    std::vector<BrightnessDevice> backlights() const;
    // The backlight of the built-in screen, by type.
    std::optional<BrightnessDevice> screenBacklight() const;
    // The first keyboard light by name; none when there is none.
    std::optional<BrightnessDevice> keyboardBacklight() const;

private:
    std::filesystem::path backlightRoot_;
    std::filesystem::path ledsRoot_;
};

} // namespace platform::display
