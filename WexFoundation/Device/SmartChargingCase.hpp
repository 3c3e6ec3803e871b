#pragma once

// A smart charging case that advertises on its own: its battery, the buds'
// batteries it reports, lid, raw state byte, signal strength and model
// properties. Keyed form: "id" (UUID text), "state", "lidClosed", the three
// batteries only when present (a null reads as absent), "rssi", "properties".
// Equality and hashing cover all eight fields; hasMeaningfulChange() looks
// only at the state, the lid and the batteries.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/UUID.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/ChargingCaseProperties.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace WexFoundation {

struct SmartChargingCase {
    UUID id;
    std::uint8_t state = 0;
    bool lidClosed = false;
    std::optional<Battery> battery{};
    std::optional<Battery> primaryBudBattery{};
    std::optional<Battery> secondaryBudBattery{};
    std::int64_t rssi = 0;
    ChargingCaseProperties properties;

    // A bud battery is reported; the case's own battery plays no part.
    bool hasBudsInside() const { return primaryBudBattery || secondaryBudBattery; }
    // True without a previous record, or when the state, the lid or any of the
    // three batteries (present or absent, then whole) differs from it; id,
    // rssi and properties take no part.
    bool hasMeaningfulChange(const std::optional<SmartChargingCase>& from) const;

    // "Device1,<productID> Bc: <case> Bp: <primary> Bs: <secondary> Lc: <Y|N>
    // (<marketingName>) (<short id>)", each battery "80% (charging)", "50%" or
    // "?" when absent.
    std::string description() const;

    void encode(Coding::KeyedEncoder& encoder) const;
    static SmartChargingCase decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const SmartChargingCase&, const SmartChargingCase&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::SmartChargingCase> {
    std::size_t operator()(const WexFoundation::SmartChargingCase& smartCase) const noexcept;
};
