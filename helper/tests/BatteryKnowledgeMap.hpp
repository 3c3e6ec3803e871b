#pragma once

// A knowledge map with three kinds of headset, for the battery tests and
// benchmarks:
//   "Buds1,1" (product 0x2001): a case and two buds; low (0.15) and charged
//             (0.9) alerts for the buds and for the case;
//   "Head1,1": one main battery; low and charged alerts (and the case's,
//             which only a device reporting a case battery lists);
//   "Low1,1":  one main battery; a low-battery alert only (0.1).

#include "WexFoundation/Knowledge/DeviceCharacteristicsMap.hpp"
#include "WexFoundation/Knowledge/HeadsetProperties.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace WexloHelper::Testing {

inline constexpr std::int64_t kBudsProductID = 0x2001;

inline WexFoundation::DeviceCharacteristicsMap batteryKnowledgeMap() {
    using WexFoundation::BatteryAlertCapability;
    using WexFoundation::FiniteDouble;
    WexFoundation::DeviceCharacteristicsMap map;
    WexFoundation::HeadsetProperties buds;
    buds.hasChargingCase = true;
    buds.productID = kBudsProductID;
    map.headsets["Buds1,1"] = buds;
    const BatteryAlertCapability both{.lowBattery = BatteryAlertCapability::Alert{FiniteDouble(0.15)},
                                      .charged = BatteryAlertCapability::Alert{FiniteDouble(0.9)}};
    const BatteryAlertCapability lowOnly{.lowBattery = BatteryAlertCapability::Alert{FiniteDouble(0.1)}};
    map.batteryAlertCapabilities = std::map<std::string, BatteryAlertCapability>{
        {"headset-Buds1,1-leftBud", both}, {"headset-Buds1,1-case", both},
        {"headset-Head1,1-main", both},    {"headset-Head1,1-case", both},
        {"headset-Low1,1-main", lowOnly}};
    return map;
}

} // namespace WexloHelper::Testing
