#include "LegacyPlistFixtures.hpp"

#include "WexCore/BatteryAlerts/Legacy/BatteryAlertStorageContainerForMigrationOnly.hpp"

#include "WexFoundation/Registry/DeviceDescription.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace LegacyPlists;
using WexCore::BatteryAlertStorageContainerForMigrationOnly;
using WexCore::LegacyBatteryAlertConfigurationForMigrationOnly;
using Legacy = LegacyBatteryAlertConfigurationForMigrationOnly;
using Style = Legacy::AlertStyle;
using P = WexFoundation::Battery::Position;
using WexFoundation::Date;

double lowLevel(const Legacy& record) { return record.lowBatteryAlerts().begin()->second.value(); }

BatteryAlertStorageContainerForMigrationOnly readLegacy(plist_t root, Form form) {
    return BatteryAlertStorageContainerForMigrationOnly::fromPropertyList(bytesOf(root, form));
}

class LegacyTargets : public WexFoundation::BatteryAlertsMigrationTargetResolver {
public:
    std::optional<WexFoundation::ModernBatteryAlertConfiguration::Target> target(const std::string& id) const override {
        if (id == "unknown") return std::nullopt;
        return WexFoundation::ModernBatteryAlertConfiguration::Target({id, id + "-alias"},
                                                                      WexFoundation::WCBluetoothAddress::invalid());
    }
    std::optional<WexFoundation::DeviceDescription> deviceDescription(
        const WexFoundation::ModernBatteryAlertConfiguration::Target&) const override {
        return std::nullopt;
    }
};

} // namespace

TEST(LegacyBatteryAlertFormat, EachReadableRecordIsKeptAndLaterSourcesWin) {
    for (const Form form : {Form::xml, Form::binary}) {
        const auto container = readLegacy(
            dict({{"version", integer(7)},
                  {"configurations", dict({{"dev-1", record(0.1)},
                                           {"dev-bad", record(0.9, 7)},
                                           {"dev-2", record(0.2)}})},
                  {"modernConfigurations", dict({{"dev-2", record(0.22)},
                                                 {"dev-nan", record(std::numeric_limits<double>::quiet_NaN())}})}}),
            form);
        EXPECT_EQ(container.version, 2);
        ASSERT_EQ(container.modernConfigurations.size(), 2u) << "position 7 and NaN are refused, each record alone";
        EXPECT_EQ(lowLevel(container.modernConfigurations.at("dev-1")), 0.1);
        EXPECT_EQ(lowLevel(container.modernConfigurations.at("dev-2")), 0.22);
    }
}

TEST(LegacyBatteryAlertFormat, AlternatingArrayFormKeepsTheLaterOfEqualIdentifiers) {
    plist_t address = dict({{"dataRepresentation", plist_new_data("\x00\x11\x22\x33\x44\x55", 6)},
                            {"ioBluetoothRepresentation", text("00-11-22-33-44-55")},
                            {"stringRepresentation", text("00:11:22:33:44:55")},
                            {"lsb", plist_new_data("\x33\x44\x55", 3)}});
    const auto container = readLegacy(
        dict({{"modernConfigurations", array({dict({{"uuid", text("dev-4")}}), record(0.4),
                                              dict({{"uuid", text("dev-4")}, {"address", address}}), record(0.44),
                                              dict({{"uuid", text("dev-5")}}), record(0.5),
                                              dict({{"name", text("no uuid")}}), record(0.6),
                                              dict({{"uuid", text("dev-odd")}})})}}),
        Form::binary);
    ASSERT_EQ(container.modernConfigurations.size(), 2u);
    EXPECT_EQ(lowLevel(container.modernConfigurations.at("dev-4")), 0.44);
    EXPECT_EQ(lowLevel(container.modernConfigurations.at("dev-5")), 0.5);
}

TEST(LegacyBatteryAlertFormat, OnlyAPropertyListDictionaryIsAContainer) {
    EXPECT_TRUE(readLegacy(dict({}), Form::xml).modernConfigurations.empty());
    EXPECT_THROW(readLegacy(array({}), Form::binary), WexFoundation::Error);
    const std::string json = R"({"version": 2, "contents": {}})";
    EXPECT_THROW(BatteryAlertStorageContainerForMigrationOnly::fromPropertyList(WexFoundation::Data(json.begin(), json.end())),
                 WexFoundation::Error);
    const std::string plain = "not a property list";
    EXPECT_THROW(BatteryAlertStorageContainerForMigrationOnly::fromPropertyList(WexFoundation::Data(plain.begin(), plain.end())),
                 WexFoundation::Error);
}

TEST(LegacyBatteryAlertFormat, StylesFallBackMemberByMember) {
    plist_t custom = dict({{"sound", dict({{"silent", dict({})}})},
                           {"dismissOption", dict({{"mode", dict({{"manual", dict({})}})}, {"delay", real(5)}})}});
    struct StyleCase {
        const char* name;
        std::initializer_list<std::pair<const char*, plist_t>> members;
        Style charged;
    };
    WexFoundation::CustomBatteryAlertSettings settings;
    settings.dismissOption = WexFoundation::CustomBatteryAlertSettings::DismissPreference(
        WexFoundation::CustomBatteryAlertSettings::Mode::manual, 5);
    const StyleCase cases[] = {
        {"visualStyle 5 falls back to the integer 0",
         {{"modernChargedAlertStyle", dict({{"visualStyle", integer(5)}})}, {"chargedAlertStyle", integer(0)}},
         Style::wexlo()},
        {"no member at all", {}, Style::macOS()},
        {"integer 3", {{"chargedAlertStyle", integer(3)}}, Style::macOS()},
        {"a style dictionary with custom settings",
         {{"modernChargedAlertStyle", dict({{"visualStyle", integer(0)}, {"customSettings", custom}})},
          {"chargedAlertStyle", integer(1)}},
         Style{Style::VisualStyle::wexlo, settings}},
    };
    for (const auto& test : cases) {
        const auto container = readLegacy(dict({{"configurations", dict({{"dev", record(0.1, 2, test.members)}})}}), Form::xml);
        const auto& read = container.modernConfigurations.at("dev");
        EXPECT_EQ(read.chargedAlertStyle(), test.charged) << test.name;
        EXPECT_EQ(read.lowBatteryAlertStyle(), Style::macOS()) << test.name;
    }
}

TEST(LegacyBatteryAlertFormat, WrittenFormReadsBack) {
    auto record = Legacy::make({{P::main, Legacy::Alert(0.8, true, Date{50})}}, {{P::leftBud, Legacy::Alert(0.2, false, Date{60})}},
                               Style::wexlo(), Style::macOS());
    BatteryAlertStorageContainerForMigrationOnly container;
    container.modernConfigurations.emplace("dev", record);
    const auto bytes = container.propertyList(WexBase::PropertyListFormat::binary);
    const auto value = WexBase::ValuePropertyList::read(bytes);
    EXPECT_TRUE(value.dictionaryValue()->find("configurations")) << "written twice, as earlier releases did";
    const auto back = BatteryAlertStorageContainerForMigrationOnly::fromPropertyList(bytes);
    EXPECT_EQ(back.modernConfigurations.at("dev"), record);
}

TEST(LegacyBatteryAlertFormat, ResolveConflictTakesStrictlyLaterAlerts) {
    const auto alert = [](double value, std::optional<double> date) {
        Legacy::Alert made(value, true, Date{date.value_or(0)});
        if (!date) {
            // An alert read without a date.
            auto undated = WexFoundation::Coding::fromValue<Legacy::Alert>(WexFoundation::Value(
                WexFoundation::Value::Dictionary{{"value", WexFoundation::Value(value)}, {"isEnabled", WexFoundation::Value(true)}}));
            EXPECT_FALSE(undated.modifiedAt());
            return undated;
        }
        return made;
    };
    auto local = Legacy::make({}, {{P::main, alert(0.1, 100)}, {P::leftBud, alert(0.2, std::nullopt)},
                                   {P::rightBud, alert(0.3, std::nullopt)}, {P::chargingCase, alert(0.4, 50)}},
                              Style::wexlo(), Style::wexlo());
    auto remote = Legacy::make({{P::main, alert(0.9, 10)}},
                               {{P::main, alert(0.11, 100)}, {P::leftBud, alert(0.22, 1)}, {P::rightBud, alert(0.33, std::nullopt)},
                                {P::chargingCase, alert(0.44, 60)}},
                               Style::macOS(), Style::macOS());
    const Date before = Date::now();
    const auto merged = Legacy::resolveConflict(local, remote);
    EXPECT_EQ(merged.lowBatteryAlerts().at(P::main).value(), 0.1) << "same date: local stays";
    EXPECT_EQ(merged.lowBatteryAlerts().at(P::leftBud).value(), 0.22) << "dated beats undated";
    EXPECT_EQ(merged.lowBatteryAlerts().at(P::rightBud).value(), 0.3) << "two undated: local stays";
    EXPECT_EQ(merged.lowBatteryAlerts().at(P::chargingCase).value(), 0.44);
    EXPECT_EQ(merged.chargedAlerts().at(P::main).value(), 0.9) << "only remote holds it";
    EXPECT_EQ(merged.id(), local.id());
    EXPECT_EQ(merged.chargedAlertStyle(), Style::wexlo());
    EXPECT_GE(merged.modifiedAt(), before);
}

TEST(LegacyBatteryAlertFormat, ConversionResolvesTargetsAndDatesEverythingNow) {
    const auto container = readLegacy(
        dict({{"modernConfigurations",
               dict({{"dev-1", record(0.1, 2, {{"chargedAlertStyle", integer(0)}})}, {"unknown", record(0.2)}, {"dev-3", record(0.3)}})}}),
        Form::xml);
    const Date before = Date::now();
    const auto conversion = WexCore::convertLegacyConfigurations(container.modernConfigurations, LegacyTargets());
    ASSERT_EQ(conversion.configurations.size(), 2u);
    EXPECT_EQ(conversion.unresolvedIDs, std::vector<std::string>{"unknown"});
    const auto& first = conversion.configurations[0];
    EXPECT_EQ(first.target().identifiers(), (std::set<std::string>{"dev-1", "dev-1-alias"}));
    EXPECT_EQ(first.chargedAlertPresentation().visualStyle, WexFoundation::BatteryAlertPresentation::VisualStyle::wexlo);
    EXPECT_EQ(first.lowBatteryAlertPresentation().visualStyle, WexFoundation::BatteryAlertPresentation::VisualStyle::macOS);
    const auto& definition = first.lowBatteryAlerts().at(P::leftBud);
    EXPECT_EQ(definition.value(), 0.1);
    EXPECT_TRUE(definition.isEnabled());
    EXPECT_GE(definition.updatedAt(), before) << "old dates are not carried over";
    EXPECT_GE(first.updatedAt(), before);
    EXPECT_TRUE(WexCore::makeModernConfigurations({}, LegacyTargets()).empty());
}
