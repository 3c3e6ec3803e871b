#pragma once

// What a charging-case enrollment observed at one moment: the hardware state
// as the primary bud, the secondary bud and the case each report it. The
// session keeps these as ChargingCaseEnrollmentSession::HardwareState and
// ::StateEntry.
//
//   HardwareState both{HardwareState::budsInCase, HardwareState::lidOpen};
//   both.description();    // "Buds In Case, Lid Open"
//   entry.description();   // "10:04:05 AM GMT - Primary: (Buds In Case) - Secondary: () - Case: (Lid Open)"

#include "WexFoundation/Records/OptionSet.hpp"

#include "WexBase/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace WexCore {

// An option set over a 32-bit raw value; every raw value is valid.
struct ChargingCaseHardwareState : WexFoundation::OptionSet<ChargingCaseHardwareState, std::uint32_t> {
    using OptionSet::OptionSet;

    static const ChargingCaseHardwareState budsInCase;
    static const ChargingCaseHardwareState lidOpen;

    // The names of the set options ("Buds In Case", "Lid Open"), in that
    // order, joined by ", "; the empty set gives an empty text.
    std::string description() const;
};

inline constexpr ChargingCaseHardwareState ChargingCaseHardwareState::budsInCase{1};
inline constexpr ChargingCaseHardwareState ChargingCaseHardwareState::lidOpen{2};

struct ChargingCaseStateEntry {
    WexBase::UUID id{};
    // Seconds since 2001-01-01 00:00:00 UTC when the entry was made.
    double timestamp = 0;
    ChargingCaseHardwareState stateFromPrimaryBud{};
    ChargingCaseHardwareState stateFromSecondaryBud{};
    ChargingCaseHardwareState stateFromCase{};

    // The time of day in the locale's long time style, then
    // " - Primary: (…) - Secondary: (…) - Case: (…)".
    std::string description() const;

    friend bool operator==(const ChargingCaseStateEntry&, const ChargingCaseStateEntry&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::ChargingCaseHardwareState> {
    std::size_t operator()(const WexCore::ChargingCaseHardwareState& state) const noexcept {
        return std::hash<std::uint32_t>{}(state.rawValue);
    }
};

template <>
struct std::hash<WexCore::ChargingCaseStateEntry> {
    std::size_t operator()(const WexCore::ChargingCaseStateEntry& entry) const noexcept;
};
