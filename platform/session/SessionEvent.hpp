#pragma once

// What the login session and the desktop report: the values of the session
// layer, shared by its real and in-memory implementations.

#include <cstdint>
#include <string>
#include <variant>

namespace platform::session {

// logind's view of our session.
struct SessionState {
    bool active = false;
    bool lockedHint = false;
    bool idleHint = false;
    friend bool operator==(const SessionState&, const SessionState&) = default;
};

// One entry of logind's ListInhibitors.
struct Inhibitor {
    std::string what; // colon-separated: "sleep:idle:handle-lid-switch"
    std::string who;
    std::string why;
    std::string mode; // "block" or "delay"
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;
    friend bool operator==(const Inhibitor&, const Inhibitor&) = default;
};

// Whether the screens are powered.
enum class DisplayPower { on, off, unknown };

// One change. Each kind carries what changed.
struct SessionEvent {
    // logind's PrepareForSleep: true before sleep, false after wake.
    struct PrepareForSleep {
        bool start = false;
    };
    // logind's PrepareForShutdown: true before power-off or reboot, false
    // when a shutdown was called off.
    struct PrepareForShutdown {
        bool start = false;
    };
    // The session's properties, after any of them changed (or the session
    // was found again after logind restarted).
    struct SessionChanged {
        SessionState state;
    };
    // The session's Lock and Unlock signals.
    struct Lock {};
    struct Unlock {};
    struct ScreenSaverChanged {
        bool active = false;
    };
    struct DisplayPowerChanged {
        DisplayPower power = DisplayPower::unknown;
    };
    struct DoNotDisturbChanged {
        bool enabled = false;
    };
    std::variant<PrepareForSleep, SessionChanged, Lock, Unlock, ScreenSaverChanged, DisplayPowerChanged,
                 DoNotDisturbChanged, PrepareForShutdown>
        change;
};

} // namespace platform::session
