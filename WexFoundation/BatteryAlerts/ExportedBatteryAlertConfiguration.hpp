#pragma once

// One entry of a battery-alert export file: the device as the exporting
// computer described it, and its complete configuration, carried unchanged.
// Equality and hashing cover every field (targetData first), so entries can
// key maps.
//
// Keyed form: {"targetData": {"name", "pid", "address"}, "alertConfiguration": {...}}.

#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace WexFoundation {

struct ExportedBatteryAlertConfiguration {
    struct TargetData {
        // The device's display name there: its custom name, else its stored name.
        std::string name;
        std::int64_t pid = 0;
        WCBluetoothAddress address;

        void encode(Coding::KeyedEncoder& encoder) const;
        static TargetData decode(Coding::KeyedDecoder& decoder);
        friend bool operator==(const TargetData&, const TargetData&) = default;
    };

    TargetData targetData;
    ModernBatteryAlertConfiguration alertConfiguration;

    void encode(Coding::KeyedEncoder& encoder) const;
    static ExportedBatteryAlertConfiguration decode(Coding::KeyedDecoder& decoder);
    friend bool operator==(const ExportedBatteryAlertConfiguration&,
                           const ExportedBatteryAlertConfiguration&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::ExportedBatteryAlertConfiguration::TargetData> {
    std::size_t operator()(const WexFoundation::ExportedBatteryAlertConfiguration::TargetData& target) const noexcept;
};

template <>
struct std::hash<WexFoundation::ExportedBatteryAlertConfiguration> {
    std::size_t operator()(const WexFoundation::ExportedBatteryAlertConfiguration& entry) const noexcept;
};
