#pragma once

// A device object's battery-alert context, made anew for each use: the parts
// it can raise alerts for, its two alert capabilities and its configuration
// (the stored one, else a default one that is not stored).
//
// Key position: where a rule is stored. The charging case has its own;
// main, left bud and right bud share one: main when the parts hold main,
// else leftBud (so a rule asked for the right bud is stored under leftBud).

#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"
#include "WexFoundation/Knowledge/BatteryAlertCapability.hpp"

#include <optional>
#include <set>

namespace WexloHelper {

struct BatteryAlertContext {
    std::set<WexFoundation::Battery::Position> parts;
    std::optional<WexFoundation::BatteryAlertCapability> budsOrMainCapability;
    std::optional<WexFoundation::BatteryAlertCapability> chargingCaseCapability;
    WexFoundation::ModernBatteryAlertConfiguration configuration;
    // Whether the configuration came from the storage; a new one takes the
    // last-used presentations when it is first stored.
    bool isStored = false;

    WexFoundation::Battery::Position keyPosition(WexFoundation::Battery::Position position) const;
};

// The stored rule for a key position: chargingCase's own entry; for the
// other keys the entry of main, else leftBud, else rightBud.
std::optional<WexFoundation::BatteryAlertPartDefinition> storedLowBatteryDefinition(
    const WexFoundation::ModernBatteryAlertConfiguration& configuration, WexFoundation::Battery::Position key);
std::optional<WexFoundation::BatteryAlertPartDefinition> storedChargedDefinition(
    const WexFoundation::ModernBatteryAlertConfiguration& configuration, WexFoundation::Battery::Position key);

} // namespace WexloHelper
