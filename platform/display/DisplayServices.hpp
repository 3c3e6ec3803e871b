#pragma once

// The display features of this computer as one service: the screens whose
// brightness the system knows, the keyboard light, the night light and the
// light or dark theme. The core framework's brightness client sits on it.
//
// GUARANTEES
// - Readings ask afresh on every call and never throw; a facility that is
//   missing reads as none, an empty list or false.
// - Writes never throw and go through the system's own path (the login
//   session for sysfs devices); a write the system refuses is dropped. Levels
//   that are not finite are refused.
// - Events arrive on a thread the implementation chooses, one at a time, in
//   the order the sources sent them. The token ends the registration: no
//   event starts after it ends.
//
//   auto services = makeLinuxDisplayServices({});
//   auto token = services->observe([](const DisplayEvent& event) { ... });
//   services->setDisplayBrightness(services->displayList().front(), 0.5F);

#include "WexBase/Cancellable.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace platform::display {

struct DisplayReading {
    bool canChangeBrightness = false;
    float brightness = 0;
    // The level the user chose; none where the system keeps no such level.
    std::optional<float> userBrightness;

    friend bool operator==(const DisplayReading&, const DisplayReading&) = default;
};

struct KeyboardReading {
    bool saturated = false;
    float brightness = 0;

    friend bool operator==(const KeyboardReading&, const KeyboardReading&) = default;
};

// The night light as the desktop reports it. Modes: 0 manual, 1 from sunset
// to sunrise, 2 between two times of day.
struct NightLightStatus {
    struct Time {
        std::int32_t hour = 0;
        std::int32_t minute = 0;
        friend bool operator==(const Time&, const Time&) = default;
    };
    bool userEnabled = false;
    bool active = false;
    bool sunScheduleSupported = false;
    std::int32_t mode = 0;
    Time from;
    Time to;

    friend bool operator==(const NightLightStatus&, const NightLightStatus&) = default;
};

struct DisplayEvent {
    // The list of displays may have changed.
    struct DisplayListChanged {};
    // One display's values, read after a change.
    struct DisplayChanged {
        std::uint32_t displayID = 0;
        DisplayReading reading;
    };
    struct KeyboardChanged {
        std::uint32_t keyboardID = 0;
        KeyboardReading reading;
    };
    struct NightLightChanged {
        NightLightStatus status;
    };
    std::variant<DisplayListChanged, DisplayChanged, KeyboardChanged, NightLightChanged> change;
};

class DisplayServices {
public:
    virtual ~DisplayServices() = default;

    // The displays in use whose values can be read, in a stable order.
    virtual std::vector<std::uint32_t> displayList() = 0;
    virtual std::optional<DisplayReading> readDisplay(std::uint32_t displayID) = 0;
    virtual void setDisplayBrightness(std::uint32_t displayID, float level) = 0;

    // The keyboard lights; empty without one.
    virtual std::vector<std::uint32_t> keyboardIDs() = 0;
    virtual std::optional<KeyboardReading> readKeyboard(std::uint32_t keyboardID) = 0;
    virtual void setKeyboardBrightness(std::uint32_t keyboardID, float level) = 0;

    // Whether the desktop has a night light at all.
    virtual bool supportsNightLight() = 0;
    // None when the status cannot be read.
    virtual std::optional<NightLightStatus> readNightLight() = 0;
    virtual void setNightLightActive(bool active) = 0;

    // Both a reader and a writer of the theme exist.
    virtual bool hasThemeFunctions() = 0;
    // 0 light, 1 dark; none without theme functions.
    virtual std::optional<std::int32_t> theme() = 0;
    virtual void setTheme(std::int32_t theme) = 0;

    [[nodiscard]] virtual WexBase::Cancellable observe(std::function<void(const DisplayEvent&)> observer) = 0;
};

} // namespace platform::display
