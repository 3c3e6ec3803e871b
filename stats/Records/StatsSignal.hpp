#pragma once

// The catalogue of signals a statistics event can carry. The raw value is the
// case's position plus one (1 to 21); it is what batches and the database
// store, and a StatsSignal is coded as that integer alone. The description is
// the case name (the `signal` table holds it).
//
// How SignalEvent::value encodes each signal:
//   presence, hostConnection, inEar*, inCase*, lidOpen, optimizedCharging: 1 or 0
//   hostLSB: the host address's low-order bytes as one big-endian integer
//   audioState, listeningMode: the raw value, -1 when it became unknown
//   rssiFloor: dBm, rounded toward zero to a multiple of 3
//   systemPower (host event): 1 awake, 0 going to sleep
//   hostCurrentCapacity, hostMaxCapacity, hostDesignCapacity, adapterWatts: the numbers as reported
//   specialPowerState: 0 none, else the raw value plus one
//   batteryHealth: the raw health (0 good, 1 fair, 2 poor), not shifted
//   batteryHealthCondition: the raw condition plus one
//   adapterModel: always 0, the text is the event's stringValue

#include "WexFoundation/Records/EnumTable.hpp"

#include <cstdint>
#include <string_view>

namespace WexStats {

enum class StatsSignal : std::int32_t {
    presence = 1,
    hostConnection,
    hostLSB,
    audioState,
    listeningMode,
    inEarLeft,
    inEarRight,
    inCaseLeft,
    inCaseRight,
    lidOpen,
    rssiFloor,
    systemPower,
    hostCurrentCapacity,
    hostMaxCapacity,
    hostDesignCapacity,
    optimizedCharging,
    specialPowerState,
    adapterWatts,
    batteryHealth,
    batteryHealthCondition,
    adapterModel,
};

// The case name ("hostCurrentCapacity").
std::string_view description(StatsSignal signal);

} // namespace WexStats

template <>
struct WexFoundation::EnumTraits<WexStats::StatsSignal> {
    using S = WexStats::StatsSignal;
    static constexpr std::string_view typeName = "StatsSignal";
    static constexpr EnumCase<S> cases[] = {
        {S::presence, 1, "presence"},
        {S::hostConnection, 2, "hostConnection"},
        {S::hostLSB, 3, "hostLSB"},
        {S::audioState, 4, "audioState"},
        {S::listeningMode, 5, "listeningMode"},
        {S::inEarLeft, 6, "inEarLeft"},
        {S::inEarRight, 7, "inEarRight"},
        {S::inCaseLeft, 8, "inCaseLeft"},
        {S::inCaseRight, 9, "inCaseRight"},
        {S::lidOpen, 10, "lidOpen"},
        {S::rssiFloor, 11, "rssiFloor"},
        {S::systemPower, 12, "systemPower"},
        {S::hostCurrentCapacity, 13, "hostCurrentCapacity"},
        {S::hostMaxCapacity, 14, "hostMaxCapacity"},
        {S::hostDesignCapacity, 15, "hostDesignCapacity"},
        {S::optimizedCharging, 16, "optimizedCharging"},
        {S::specialPowerState, 17, "specialPowerState"},
        {S::adapterWatts, 18, "adapterWatts"},
        {S::batteryHealth, 19, "batteryHealth"},
        {S::batteryHealthCondition, 20, "batteryHealthCondition"},
        {S::adapterModel, 21, "adapterModel"},
    };
};
