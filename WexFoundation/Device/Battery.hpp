#pragma once

// One battery of a device: the part it powers, its level (a fraction from 0
// to 1, not clamped, always a finite number), its charge state and the
// optional details some sources supply.
//
// Keyed form: "position", "level", "chargeState", then "specialPowerState",
// "hostStatistics", "timeRemaining", "unreliableState" only when present. The
// enumerations with raw values are written as their integers; TimeRemaining
// as {"charge": {"_0": n}} or {"discharge": {"_0": n}}; UnreliableState as
// {"stale": {}}. Those two one-key records must hold exactly one key, a case
// name, or decoding fails with "Invalid number of keys found, expected one.".

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/Base.hpp"
#include "WexFoundation/Records/FiniteDouble.hpp"
#include "WexFoundation/Device/ChiralPropertySide.hpp"
#include "WexFoundation/Device/PowerSourceData.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace WexFoundation {

// A level counts as low at 0.2 or less.
inline constexpr double lowBatteryLevel = 0.2;
inline bool isLowBattery(double level) { return level <= lowBatteryLevel; }

// Thrown when a battery is given a level that is not a finite number: such a
// level would make the battery, and every device holding it, unequal to itself.
using InvalidBatteryLevelError = NonFiniteNumberError;

class Battery {
public:
    enum class Position { main, chargingCase, leftBud, rightBud };
    enum class ChargeState { discharging, charging, powerAdapter, smartChargingEngaged };
    enum class SpecialPowerState { lowPowerMode, highPowerMode };
    enum class UnreliableState { unsupportedTransport, stale };

    struct HostStatistics {
        // The host's estimate: minutes until full (charge) or empty (discharge).
        class TimeRemaining {
        public:
            struct Charge {
                std::int64_t minutes;
                friend bool operator==(const Charge&, const Charge&) = default;
            };
            struct Discharge {
                std::int64_t minutes;
                friend bool operator==(const Discharge&, const Discharge&) = default;
            };
            using Value = std::variant<Charge, Discharge>;

            TimeRemaining(Value value) : value_(value) {}
            TimeRemaining(Charge charge) : value_(charge) {}
            TimeRemaining(Discharge discharge) : value_(discharge) {}
            static TimeRemaining charge(std::int64_t minutes) { return Charge{minutes}; }
            static TimeRemaining discharge(std::int64_t minutes) { return Discharge{minutes}; }

            const Value& value() const { return value_; }

            void encode(Coding::KeyedEncoder& encoder) const;
            static TimeRemaining decode(Coding::KeyedDecoder& decoder);

            friend bool operator==(const TimeRemaining&, const TimeRemaining&) = default;

        private:
            Value value_;
        };

        PowerSourceData powerSourceData;
        std::optional<TimeRemaining> timeRemaining{};

        void encode(Coding::KeyedEncoder& encoder) const;
        static HostStatistics decode(Coding::KeyedDecoder& decoder);

        friend bool operator==(const HostStatistics&, const HostStatistics&) = default;
    };
    using TimeRemaining = HostStatistics::TimeRemaining;

    // A timeRemaining left absent is taken from hostStatistics when that is
    // present. Throws InvalidBatteryLevelError for a level that is not finite.
    Battery(Position position, double level, ChargeState chargeState,
            std::optional<SpecialPowerState> specialPowerState = std::nullopt,
            std::optional<HostStatistics> hostStatistics = std::nullopt,
            std::optional<TimeRemaining> timeRemaining = std::nullopt,
            std::optional<UnreliableState> unreliableState = std::nullopt);
    // charging or discharging, nothing optional.
    Battery(Position position, double level, bool isCharging);

    Position position() const { return position_; }
    double level() const { return level_.value(); }
    // Throws InvalidBatteryLevelError for a level that is not finite.
    void setLevel(double level);

    ChargeState chargeState;
    std::optional<SpecialPowerState> specialPowerState{};
    std::optional<HostStatistics> hostStatistics{};
    std::optional<TimeRemaining> timeRemaining{};
    std::optional<UnreliableState> unreliableState{};

    // The raw value of position.
    std::int64_t id() const;
    bool isCharging() const { return chargeState != ChargeState::discharging; }
    bool isLow() const { return isLowBattery(level_.value()); }
    // The next three read the estimate inside hostStatistics, not timeRemaining.
    bool hasTimeRemaining() const { return hostStatistics && hostStatistics->timeRemaining; }
    // Minutes until empty, or -1.
    std::int64_t batteryTimeRemaining() const;
    // Minutes until full, or -1.
    std::int64_t chargeTimeRemaining() const;
    std::optional<ChiralPropertySide> side() const;
    std::optional<Position> oppositeSide() const;

    // Decoding fails (data corrupted) for a level that is not a finite number.
    void encode(Coding::KeyedEncoder& encoder) const;
    static Battery decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const Battery&, const Battery&) = default;

private:
    friend struct Coding::RecordFields<Battery>;

    Position position_;
    FiniteDouble level_;
};

template <>
struct EnumTraits<Battery::Position> {
    using P = Battery::Position;
    static constexpr std::string_view typeName = "Position";
    static constexpr EnumCase<P> cases[] = {
        {P::main, 0, "main"}, {P::chargingCase, 1, "chargingCase"}, {P::leftBud, 2, "leftBud"}, {P::rightBud, 3, "rightBud"},
    };
};

template <>
struct EnumTraits<Battery::ChargeState> {
    using S = Battery::ChargeState;
    static constexpr std::string_view typeName = "ChargeState";
    static constexpr EnumCase<S> cases[] = {
        {S::discharging, 0, "discharging"}, {S::charging, 1, "charging"},
        {S::powerAdapter, 2, "powerAdapter"}, {S::smartChargingEngaged, 3, "smartChargingEngaged"},
    };
};

template <>
struct EnumTraits<Battery::SpecialPowerState> {
    using S = Battery::SpecialPowerState;
    static constexpr std::string_view typeName = "SpecialPowerState";
    static constexpr EnumCase<S> cases[] = {{S::lowPowerMode, 0, "lowPowerMode"}, {S::highPowerMode, 1, "highPowerMode"}};
};

template <>
struct EnumTraits<Battery::UnreliableState> {
    using S = Battery::UnreliableState;
    static constexpr std::string_view typeName = "UnreliableState";
    static constexpr Coding::OneKeyRule oneKeyRule = Coding::OneKeyRule::allKeys;
    static constexpr EnumNameCase<S> cases[] = {{S::unsupportedTransport, "unsupportedTransport"}, {S::stale, "stale"}};
};

inline std::string_view description(Battery::Position position) { return caseName(position); }
// "M", "C", "L" or "R", as log texts name the positions.
std::string_view singleLetterDescription(Battery::Position position);
inline std::string_view description(Battery::ChargeState state) { return caseName(state); }
inline std::string_view description(Battery::UnreliableState state) { return caseName(state); }

// leftBud gives left, rightBud right, the others none.
std::optional<ChiralPropertySide> side(Battery::Position position);
// leftBud gives rightBud and back, the others none.
std::optional<Battery::Position> oppositeSide(Battery::Position position);

// The first battery of the list at that position, or none.
std::optional<Battery> batteryAt(const std::vector<Battery>& batteries, Battery::Position position);

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::Battery::TimeRemaining> {
    std::size_t operator()(const WexFoundation::Battery::TimeRemaining& time) const noexcept;
};

template <>
struct std::hash<WexFoundation::Battery::HostStatistics> {
    std::size_t operator()(const WexFoundation::Battery::HostStatistics& statistics) const noexcept;
};

template <>
struct std::hash<WexFoundation::Battery> {
    std::size_t operator()(const WexFoundation::Battery& battery) const noexcept;
};
