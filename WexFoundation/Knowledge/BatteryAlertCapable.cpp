#include "WexFoundation/Knowledge/BatteryAlertCapable.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

namespace WexFoundation {

std::optional<BatteryAlertCapability> BatteryAlertCapable::batteryAlertCapabilityForBudsOrMain() const {
    const auto manager = DeviceKnowledgeManager::shared();
    for (const auto part : {Battery::Position::leftBud, Battery::Position::rightBud, Battery::Position::main}) {
        if (auto found = manager->batteryAlertCapability(kind, model, productId, part, false)) return found->second;
    }
    return std::nullopt;
}

std::optional<BatteryAlertCapability> BatteryAlertCapable::batteryAlertCapabilityForChargingCase() const {
    const auto found =
        DeviceKnowledgeManager::shared()->batteryAlertCapability(kind, model, productId, Battery::Position::chargingCase, true);
    if (!found) return std::nullopt;
    return found->second;
}

BatteryAlertCapabilities BatteryAlertCapable::batteryAlertCapabilities() const {
    auto budsOrMain = batteryAlertCapabilityForBudsOrMain();
    return {std::move(budsOrMain), batteryAlertCapabilityForChargingCase()};
}

bool BatteryAlertCapable::supportsBatteryAlerts() const {
    return batteryAlertCapabilityForBudsOrMain() || batteryAlertCapabilityForChargingCase();
}

} // namespace WexFoundation
