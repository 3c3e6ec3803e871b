/*
 * Decides which battery-alert rule belongs to a battery position. keyPosition gives the key a rule
 * is stored under, and the two lookups search the low-battery or the charged map in the same way.
 */
#include "helper/Scripting/BatteryAlertContext.hpp"

namespace WexloHelper {

using WexFoundation::Battery;
using WexFoundation::BatteryAlertPartDefinition;
using WexFoundation::ModernBatteryAlertConfiguration;

namespace {

std::optional<BatteryAlertPartDefinition> storedDefinition(const ModernBatteryAlertConfiguration::AlertMap& alerts,
                                                           Battery::Position key) {
    const auto at = [&](Battery::Position position) -> std::optional<BatteryAlertPartDefinition> {
        const auto found = alerts.find(position);
        return found == alerts.end() ? std::nullopt : std::optional(found->second);
    };
    if (key == Battery::Position::chargingCase) return at(Battery::Position::chargingCase);
    // The key's own entry has no priority: with entries for main and leftBud, asking for leftBud
    // returns main's. A rule held only under rightBud is still found for either of the other keys.
    for (const auto position : {Battery::Position::main, Battery::Position::leftBud, Battery::Position::rightBud}) {
        if (auto found = at(position)) return found;
    }
    return std::nullopt;
}

} // namespace

Battery::Position BatteryAlertContext::keyPosition(Battery::Position position) const {
    if (position == Battery::Position::chargingCase) return Battery::Position::chargingCase;
    // With parts of leftBud and rightBud, rightBud gives leftBud; once main is among the parts,
    // both buds give main. The position asked for need not be among the parts.
    return parts.contains(Battery::Position::main) ? Battery::Position::main : Battery::Position::leftBud;
}

std::optional<BatteryAlertPartDefinition> storedLowBatteryDefinition(const ModernBatteryAlertConfiguration& configuration,
                                                                     Battery::Position key) {
    return storedDefinition(configuration.lowBatteryAlerts(), key);
}

std::optional<BatteryAlertPartDefinition> storedChargedDefinition(const ModernBatteryAlertConfiguration& configuration,
                                                                  Battery::Position key) {
    return storedDefinition(configuration.chargedAlerts(), key);
}

} // namespace WexloHelper
