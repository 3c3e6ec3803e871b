#include "WexFoundation/Knowledge/BatteryAlertCapable.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

namespace WexFoundation {

std::optional<BatteryAlertCapability> BatteryAlertCapable::batteryAlertCapabilityForBudsOrMain(DeviceKnowledgeManager& knowledge) const {
    for (const auto part : {Battery::Position::leftBud, Battery::Position::rightBud, Battery::Position::main}) {
        if (auto found = knowledge.batteryAlertCapability(kind, model, productId, part, false)) return found->second;
    }
    return std::nullopt;
}

std::optional<BatteryAlertCapability> BatteryAlertCapable::batteryAlertCapabilityForChargingCase(DeviceKnowledgeManager& knowledge) const {
    const auto found = knowledge.batteryAlertCapability(kind, model, productId, Battery::Position::chargingCase, true);
    if (!found) return std::nullopt;
    return found->second;
}

BatteryAlertCapabilities BatteryAlertCapable::batteryAlertCapabilities(DeviceKnowledgeManager& knowledge) const {
    auto budsOrMain = batteryAlertCapabilityForBudsOrMain(knowledge);
    return {std::move(budsOrMain), batteryAlertCapabilityForChargingCase(knowledge)};
}

bool BatteryAlertCapable::supportsBatteryAlerts(DeviceKnowledgeManager& knowledge) const {
    return batteryAlertCapabilityForBudsOrMain(knowledge) || batteryAlertCapabilityForChargingCase(knowledge);
}

} // namespace WexFoundation
