#pragma once

// The real DisplayServices.
//
// - Displays: the active DRM connectors; the built-in one's brightness is the
//   screen backlight of sysfs (firmware, then platform, then raw), written
//   through logind's Session.SetBrightness("backlight", ...). Other screens
//   read as not changeable.
// - Keyboard: UPower's KbdBacklight when its maximum is above 0 (ID 0,
//   BrightnessChanged followed), else the sysfs keyboard LED (ID 1) written
//   through SetBrightness("leds", ...). Never saturated.
// - Night light: GNOME's color plugin settings ("night-light-enabled",
//   "night-light-schedule-automatic", "night-light-schedule-from"/"-to" in
//   fractional hours) and the settings daemon's NightLightActive; switching
//   it off sets DisabledUntilTomorrow, on clears it. Without GNOME's, KWin's
//   /ColorCorrect ("enabled", "running", "mode"); switching it off holds an
//   inhibition, on releases it.
// - Theme: read from the desktop portal's "color-scheme" (1 dark, else light);
//   written to GSettings "color-scheme" of the interface schema, else by
//   plasma-apply-colorscheme.
// - Events: the libudev monitor's backlight, leds and drm events (and those
//   given to deviceChanged()), UPower's and the settings daemon's signals,
//   and a fresh reading after each of our own sysfs writes, since the kernel
//   reports none for them.
//
// GUARANTEES
// - Levels that are not finite are refused; raw values stay within 0 and the
//   device's maximum. Writes go only through logind or UPower, never to sysfs.
// - A bus signal counts only when it comes from the current owner of its
//   name. A GSettings schema or key that is missing makes its feature
//   unavailable (GIO would abort the process).
// - Events are delivered on one serial queue of the services' own.

#include "platform/display/DeviceMonitor.hpp"
#include "platform/display/DisplayServices.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace platform::display {

struct LinuxDisplayOptions {
    std::filesystem::path drmRoot = "/sys/class/drm";
    std::filesystem::path backlightRoot = "/sys/class/backlight";
    std::filesystem::path ledsRoot = "/sys/class/leds";
    // Follow the kernel's device events through libudev.
    bool followDeviceEvents = true;
    std::string nightLightSchema = "org.gnome.settings-daemon.plugins.color";
    std::string interfaceSchema = "org.gnome.desktop.interface";
    // The KDE theme writer; empty: none.
    std::filesystem::path plasmaApplyColorScheme = "/usr/bin/plasma-apply-colorscheme";
};

class LinuxDisplayServices final : public DisplayServices {
public:
    explicit LinuxDisplayServices(LinuxDisplayOptions options);
    ~LinuxDisplayServices() override;

    std::vector<std::uint32_t> displayList() override;
    std::optional<DisplayReading> readDisplay(std::uint32_t displayID) override;
    void setDisplayBrightness(std::uint32_t displayID, float level) override;

    std::vector<std::uint32_t> keyboardIDs() override;
    std::optional<KeyboardReading> readKeyboard(std::uint32_t keyboardID) override;
    void setKeyboardBrightness(std::uint32_t keyboardID, float level) override;

    bool supportsNightLight() override;
    std::optional<NightLightStatus> readNightLight() override;
    void setNightLightActive(bool active) override;

    bool hasThemeFunctions() override;
    std::optional<std::int32_t> theme() override;
    void setTheme(std::int32_t theme) override;

    [[nodiscard]] WexBase::Cancellable observe(std::function<void(const DisplayEvent&)> observer) override;

    // A kernel device event: what the libudev monitor reports, and the seam
    // through which tests send hot-plug and change events.
    void deviceChanged(const DeviceEvent& event);

    static constexpr std::uint32_t upowerKeyboardID = 0;
    static constexpr std::uint32_t ledKeyboardID = 1;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<DeviceMonitor> monitor_;
};

} // namespace platform::display
