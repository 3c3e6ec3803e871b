#pragma once

// Setting or clearing one alert definition of a configuration, keeping its
// one structural rule: within one kind (low battery, charged), the
// buds-or-main group of positions (main, leftBud, rightBud) holds at most one
// definition; chargingCase has its own.
//
// Setting a definition for a position of the group first removes main and,
// for a bud, the other bud. A definition equal to the one in place (same
// value and switch; updatedAt not compared) leaves it, date included; an
// absent one clears the position. The configuration's updatedAt moves when a
// map changes (its setters do that); nothing else of it is touched.
//
//   updateLowBatteryDefinition(configuration, BatteryAlertPartDefinition(0.2, true, Date::now()),
//                              Battery::Position::leftBud);
//   storage->store(configuration);

#include "WexFoundation/BatteryAlerts/CustomBatteryAlertSettings.hpp"
#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"

#include <optional>
#include <set>
#include <string>

namespace WexCore {

// main, leftBud and rightBud.
const std::set<WexFoundation::Battery::Position>& budsOrMainPositions();

// Change the configuration and return a copy of it as it now is.
WexFoundation::ModernBatteryAlertConfiguration updateLowBatteryDefinition(
    WexFoundation::ModernBatteryAlertConfiguration& configuration,
    const std::optional<WexFoundation::BatteryAlertPartDefinition>& definition, WexFoundation::Battery::Position position);
WexFoundation::ModernBatteryAlertConfiguration updateChargedDefinition(
    WexFoundation::ModernBatteryAlertConfiguration& configuration,
    const std::optional<WexFoundation::BatteryAlertPartDefinition>& definition, WexFoundation::Battery::Position position);

// "On Click" for manual, "Automatically" for automatic (localized).
const std::string& localizedTitle(WexFoundation::CustomBatteryAlertSettings::DismissPreference::Mode mode);

} // namespace WexCore
