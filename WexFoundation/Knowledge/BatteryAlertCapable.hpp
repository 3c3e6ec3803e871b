#pragma once

// Which battery alerts a device value supports (a live Device, a stored
// DeviceDescription), from its kind, model and product ID, through the
// device knowledge manager given:
//
//   const auto capabilities = description.batteryAlertCapable().batteryAlertCapabilities(*knowledge);
//   if (description.batteryAlertCapable().supportsBatteryAlerts(*knowledge)) { ... }

#include "WexFoundation/Device/DeviceKind.hpp"
#include "WexFoundation/Knowledge/BatteryAlertCapability.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WexFoundation {

class DeviceKnowledgeManager;

struct BatteryAlertCapabilities {
    std::optional<BatteryAlertCapability> budsOrMain;
    std::optional<BatteryAlertCapability> chargingCase;

    friend bool operator==(const BatteryAlertCapabilities&, const BatteryAlertCapabilities&) = default;
};

struct BatteryAlertCapable {
    DeviceKind kind = DeviceKind::headset;
    std::string model;
    std::optional<std::int64_t> productId;

    // The capability of the left bud, else the right bud, else the main unit.
    std::optional<BatteryAlertCapability> batteryAlertCapabilityForBudsOrMain(DeviceKnowledgeManager& knowledge) const;
    // The capability of the charging case, without the part-less wildcard.
    std::optional<BatteryAlertCapability> batteryAlertCapabilityForChargingCase(DeviceKnowledgeManager& knowledge) const;
    BatteryAlertCapabilities batteryAlertCapabilities(DeviceKnowledgeManager& knowledge) const;
    // Either capability exists (the case is asked only when the buds or main have none).
    bool supportsBatteryAlerts(DeviceKnowledgeManager& knowledge) const;
};

} // namespace WexFoundation
