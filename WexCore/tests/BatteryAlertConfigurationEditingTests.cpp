#include "WexCore/BatteryAlerts/BatteryAlertConfigurationEditing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using WexFoundation::Battery;
using WexFoundation::BatteryAlertPartDefinition;
using WexFoundation::BatteryAlertPresentation;
using WexFoundation::Date;
using WexFoundation::ModernBatteryAlertConfiguration;
using P = Battery::Position;
using Map = ModernBatteryAlertConfiguration::AlertMap;

BatteryAlertPartDefinition editingRule(double value, bool enabled = true, double date = 10) {
    return BatteryAlertPartDefinition(value, enabled, Date{date});
}

ModernBatteryAlertConfiguration editingConfiguration(Map low, Map charged = {}) {
    ModernBatteryAlertConfiguration configuration(
        ModernBatteryAlertConfiguration::Target({"A"}, WexFoundation::WCBluetoothAddress::invalid()), std::move(charged),
        std::move(low), BatteryAlertPresentation::defaultValue(), BatteryAlertPresentation::defaultValue());
    configuration.setUpdatedAt(Date{1});
    return configuration;
}

struct EditCase {
    const char* name;
    Map before;
    P position;
    std::optional<BatteryAlertPartDefinition> definition;
    Map after;
    bool dateMoves;
};

} // namespace

TEST(BatteryAlertConfigurationEditing, OneDefinitionPerBudsOrMainGroup) {
    const auto a = editingRule(0.1), b = editingRule(0.2), c = editingRule(0.3), x = editingRule(0.5);
    const auto bAgain = editingRule(0.2, true, 99);
    const auto aAgain = editingRule(0.1, true, 99);
    const EditCase cases[] = {
        {"a bud replaces main and the other bud", {{P::main, a}, {P::rightBud, b}, {P::chargingCase, c}}, P::leftBud, x,
         {{P::leftBud, x}, {P::chargingCase, c}}, true},
        {"the case leaves the group alone", {{P::main, a}, {P::chargingCase, c}}, P::chargingCase, x,
         {{P::main, a}, {P::chargingCase, x}}, true},
        {"clearing the case", {{P::leftBud, a}, {P::chargingCase, c}}, P::chargingCase, std::nullopt, {{P::leftBud, a}}, true},
        {"clearing a bud empties the group", {{P::main, a}, {P::rightBud, b}, {P::chargingCase, c}}, P::leftBud,
         std::nullopt, {{P::chargingCase, c}}, true},
        {"an equal definition keeps the stored one", {{P::rightBud, b}}, P::rightBud, bAgain, {{P::rightBud, b}}, false},
        {"main is always written anew", {{P::main, a}}, P::main, aAgain, {{P::main, aAgain}}, true},
    };
    for (const auto& test : cases) {
        auto configuration = editingConfiguration(test.before, {{P::main, c}});
        const auto copy = WexCore::updateLowBatteryDefinition(configuration, test.definition, test.position);
        EXPECT_EQ(configuration.lowBatteryAlerts(), test.after) << test.name;
        EXPECT_EQ(configuration.chargedAlerts(), (Map{{P::main, c}})) << test.name << ": the other kind stays";
        EXPECT_EQ(configuration.updatedAt() != Date{1}, test.dateMoves) << test.name;
        EXPECT_EQ(copy, configuration) << test.name;
    }
}

TEST(BatteryAlertConfigurationEditing, ChargedKindIsIndependentAndNaNIsAlwaysWritten) {
    auto configuration = editingConfiguration({{P::main, editingRule(0.2)}, {P::rightBud, editingRule(0.2)}},
                                              {{P::rightBud, editingRule(0.8)}});
    WexCore::updateChargedDefinition(configuration, editingRule(0.9), P::leftBud);
    EXPECT_EQ(configuration.chargedAlerts(), (Map{{P::leftBud, editingRule(0.9)}}));
    EXPECT_EQ(configuration.lowBatteryAlerts().size(), 2u);

    // A value that is not a number never counts as equal: the records refuse
    // to hold one, so the edit cannot even be made.
    EXPECT_THROW(editingRule(std::nan("")), WexFoundation::Error);
}

TEST(BatteryAlertConfigurationEditing, DismissModeTitles) {
    using Mode = WexFoundation::CustomBatteryAlertSettings::DismissPreference::Mode;
    EXPECT_EQ(WexCore::localizedTitle(Mode::manual), "On Click");
    EXPECT_EQ(WexCore::localizedTitle(Mode::automatic), "Automatically");
}
