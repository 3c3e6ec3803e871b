#include "WexCore/BatteryAlerts/BatteryAlertConfigurationEditing.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace WexCore {

using WexFoundation::Battery;
using WexFoundation::BatteryAlertPartDefinition;
using WexFoundation::ModernBatteryAlertConfiguration;
using AlertMap = ModernBatteryAlertConfiguration::AlertMap;

namespace {

// Same value (exact, so NaN never equals) and switch; dates are not compared.
bool sameDefinition(const std::optional<BatteryAlertPartDefinition>& left,
                    const std::optional<BatteryAlertPartDefinition>& right) {
    if (!left || !right) return !left && !right;
    return left->value() == right->value() && left->isEnabled() == right->isEnabled();
}

// Each removal and setting goes through the setter, which moves updatedAt
// when the map changes.
template <class Get, class Set>
ModernBatteryAlertConfiguration updateDefinition(ModernBatteryAlertConfiguration& configuration,
                                                 const std::optional<BatteryAlertPartDefinition>& definition,
                                                 Battery::Position position, Get get, Set set) {
    auto removeEntry = [&](Battery::Position removed) {
        if (!(configuration.*get)().contains(removed)) return;
        AlertMap alerts = (configuration.*get)();
        alerts.erase(removed);
        (configuration.*set)(std::move(alerts));
    };
    if (budsOrMainPositions().contains(position)) {
        removeEntry(Battery::Position::main);
        if (position == Battery::Position::leftBud) removeEntry(Battery::Position::rightBud);
        if (position == Battery::Position::rightBud) removeEntry(Battery::Position::leftBud);
    }
    const AlertMap& current = (configuration.*get)();
    const auto found = current.find(position);
    const std::optional<BatteryAlertPartDefinition> existing =
        found == current.end() ? std::nullopt : std::optional<BatteryAlertPartDefinition>(found->second);
    if (sameDefinition(existing, definition)) return configuration;
    AlertMap alerts = current;
    if (definition) {
        alerts.insert_or_assign(position, *definition);
    } else {
        alerts.erase(position);
    }
    (configuration.*set)(std::move(alerts));
    return configuration;
}

} // namespace

const std::set<Battery::Position>& budsOrMainPositions() {
    static const std::set<Battery::Position> positions{Battery::Position::main, Battery::Position::leftBud,
                                                       Battery::Position::rightBud};
    return positions;
}

ModernBatteryAlertConfiguration updateLowBatteryDefinition(ModernBatteryAlertConfiguration& configuration,
                                                           const std::optional<BatteryAlertPartDefinition>& definition,
                                                           Battery::Position position) {
    return updateDefinition(configuration, definition, position, &ModernBatteryAlertConfiguration::lowBatteryAlerts,
                            &ModernBatteryAlertConfiguration::setLowBatteryAlerts);
}

ModernBatteryAlertConfiguration updateChargedDefinition(ModernBatteryAlertConfiguration& configuration,
                                                        const std::optional<BatteryAlertPartDefinition>& definition,
                                                        Battery::Position position) {
    return updateDefinition(configuration, definition, position, &ModernBatteryAlertConfiguration::chargedAlerts,
                            &ModernBatteryAlertConfiguration::setChargedAlerts);
}

const std::string& localizedTitle(WexFoundation::CustomBatteryAlertSettings::DismissPreference::Mode mode) {
    using Mode = WexFoundation::CustomBatteryAlertSettings::DismissPreference::Mode;
    return mode == Mode::manual ? WexFoundation::LocalizedStrings::locBatteryAlertDismissModeManual()
                                : WexFoundation::LocalizedStrings::locBatteryAlertDismissModeAutomatic();
}

} // namespace WexCore
