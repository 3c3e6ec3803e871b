#pragma once

// The night light: whether the user enabled it, whether it is active now
// (the flag that switching it changes), whether the sun schedule is
// supported, and its schedule: manual, from sunset to sunrise, or between two
// times of day.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

namespace WexCore {

struct NightShiftState {
    struct Mode {
        struct Time {
            std::int64_t hour = 0;
            std::int64_t minute = 0;
            friend bool operator==(const Time&, const Time&) = default;
        };
        struct Manual {
            friend bool operator==(const Manual&, const Manual&) = default;
        };
        struct Sun {
            friend bool operator==(const Sun&, const Sun&) = default;
        };
        struct Scheduled {
            Time from;
            Time to;
            friend bool operator==(const Scheduled&, const Scheduled&) = default;
        };

        std::variant<Manual, Sun, Scheduled> value;

        static Mode manual() { return {Manual{}}; }
        static Mode sun() { return {Sun{}}; }
        static Mode scheduled(Time from, Time to) { return {Scheduled{from, to}}; }

        // The case's position: manual 0, sun 1, scheduled 2.
        std::size_t position() const { return value.index(); }
        const Scheduled* schedule() const { return std::get_if<Scheduled>(&value); }

        friend bool operator==(const Mode&, const Mode&) = default;
    };

    bool isUserEnabled = false;
    bool isActive = false;
    bool isSunSchedulingSupported = false;
    Mode mode;

    friend bool operator==(const NightShiftState&, const NightShiftState&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::NightShiftState::Mode> {
    std::size_t operator()(const WexCore::NightShiftState::Mode& mode) const noexcept {
        std::size_t hash = mode.position();
        if (const auto* schedule = mode.schedule()) {
            for (const auto field : {schedule->from.hour, schedule->from.minute, schedule->to.hour, schedule->to.minute}) {
                hash = hash * 31 + std::hash<std::int64_t>{}(field);
            }
        }
        return hash;
    }
};

template <>
struct std::hash<WexCore::NightShiftState> {
    std::size_t operator()(const WexCore::NightShiftState& state) const noexcept {
        std::size_t hash = 0;
        for (const bool flag : {state.isUserEnabled, state.isActive, state.isSunSchedulingSupported}) {
            hash = hash * 31 + std::hash<bool>{}(flag);
        }
        return hash * 31 + std::hash<WexCore::NightShiftState::Mode>{}(state.mode);
    }
};
