// The device objects' batteries and battery alerts: the battery list's
// records and order, the alert lists, alert reads and writes against a real
// storage file, and the battery-alert commands.

#include "helper/tests/BatteryScriptingFixture.hpp"

#include "WexCore/BatteryAlerts/BatteryAlertConfigurationEditing.hpp"
#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"

#include <gtest/gtest.h>

namespace WexloHelper {
namespace {

using namespace Testing;
using namespace WexFoundation;
using platform::xpc::XPCObject;
using ViewPosition = WexUI::BatteryViewModel::Position;
using AlertKind = ScriptBatteryAlert::Kind;

// Levels are given as fractions from 0 to 1, as the batteries hold them. The script side reads and
// writes percentages, so 0.15 here is 15 in a script.
Battery battery(Battery::Position position, double level, bool charging = false) {
    return Battery(position, level, charging);
}

// Joins the codes' texts with single spaces and no leading one, so that a row can state a whole
// list, order included, as one string. An empty list gives the empty string.
std::string codes(const std::vector<ScriptCode>& values) {
    std::string text;
    for (const auto value : values) text += (text.empty() ? "" : " ") + scriptCodeText(value);
    return text;
}

TEST(ScriptBatteries, RecordsCombineEqualBudsAndListInTheStableOrder) {
    struct Row {
        const char* name;
        std::vector<Battery> batteries;
        const char* positions;
    };
    // 0.501 and 0.498 both round to 50 percent and combine, where cutting off the fraction would
    // give 50 and 49. 0.51 and 0.5 stay apart, and so do equal levels when just one bud charges.
    // The rows name the batteries in another order than the expected one where order matters, so a
    // list that merely kept the input order would fail.
    const Row rows[] = {
        {"equal buds combine", {battery(Battery::Position::leftBud, 0.501), battery(Battery::Position::rightBud, 0.498),
                                battery(Battery::Position::chargingCase, 0.9)}, "bpcc bpcb"},
        {"a percent apart", {battery(Battery::Position::rightBud, 0.51), battery(Battery::Position::leftBud, 0.5),
                             battery(Battery::Position::chargingCase, 0.9)}, "bpcc bplb bprb"},
        {"one charging", {battery(Battery::Position::leftBud, 0.5, true), battery(Battery::Position::rightBud, 0.5)},
         "bplb bprb"},
        {"main first", {battery(Battery::Position::chargingCase, 0.2), battery(Battery::Position::main, 0.7)}, "bpma bpcc"},
        {"one bud alone", {battery(Battery::Position::rightBud, 0.3)}, "bprb"},
        {"no batteries", {}, ""},
    };
    for (const auto& row : rows) {
        // A fixture for each row, because the live device of one row would otherwise still be
        // there for the next.
        BatteryScriptingFixture fixture;
        auto live = device("live", "Live", address(1));
        live.batteries = row.batteries;
        fixture.makeLive(live);
        std::vector<ScriptCode> positions;
        std::size_t index = 0;
        for (const auto& entry : fixture.model->batteries(fixture.object("live"))) {
            // The index a record carries has to be its place in the sorted and combined list, not
            // in the device's own list, since scripts address a battery by that number.
            EXPECT_EQ(entry.index(), index++) << row.name;
            positions.push_back(*fixture.model->value(entry, "position")->uint64Value());
        }
        EXPECT_EQ(codes(positions), row.positions) << row.name;
    }

    // Five positions in any order sort to main, case, combined, left, right;
    // equal positions keep their order.
    const auto record = [](ViewPosition position, double level) {
        // The level serves as a tag here: it tells the two left-bud records apart once they are
        // sorted.
        return WexUI::BatteryViewModel{.position = position, .level = level};
    };
    // The two left buds come in as 0.2 and then 0.6, with three other records between them, and
    // have to leave in that order. The levels take no part in the sorting: main comes first with
    // 0.5 although 0.6 is higher.
    const auto ordered = ScriptBatteryModel::ordered(
        {record(ViewPosition::rightBud, 0.1), record(ViewPosition::leftBud, 0.2), record(ViewPosition::combinedBuds, 0.3),
         record(ViewPosition::chargingCase, 0.4), record(ViewPosition::main, 0.5), record(ViewPosition::leftBud, 0.6)});
    std::vector<std::pair<ViewPosition, double>> got;
    for (const auto& entry : ordered) got.emplace_back(entry.position, entry.level);
    EXPECT_EQ(got, (std::vector<std::pair<ViewPosition, double>>{{ViewPosition::main, 0.5},
                                                                 {ViewPosition::chargingCase, 0.4},
                                                                 {ViewPosition::combinedBuds, 0.3},
                                                                 {ViewPosition::leftBud, 0.2},
                                                                 {ViewPosition::leftBud, 0.6},
                                                                 {ViewPosition::rightBud, 0.1}}));
}

TEST(ScriptBatteries, PropertiesReadLevelsStatesAndTimes) {
    BatteryScriptingFixture fixture;
    auto live = device("live", "Live", address(1));
    // A charging battery at 15 percent with 30 minutes to full and a stale reading. It gives a
    // value to the properties that the plain case battery beside it leaves at their resting
    // values.
    Battery timed(Battery::Position::main, 0.15, Battery::ChargeState::charging, std::nullopt, std::nullopt,
                  Battery::TimeRemaining::charge(30), Battery::UnreliableState::stale);
    live.batteries = {timed, battery(Battery::Position::chargingCase, 0.8)};
    fixture.makeLive(live);
    const auto list = fixture.model->batteries(fixture.object("live"));
    // Stops the test here if a battery is missing, because the reads below index the list without
    // a check.
    ASSERT_EQ(list.size(), 2u);
    // Dereferences the result, so it suits only properties that have a value; the last check of
    // this test calls the model directly for that reason.
    const auto read = [&](std::size_t index, const char* name) { return *fixture.model->value(list[index], name); };
    EXPECT_EQ(read(0, "level"), XPCObject::double_(15));
    EXPECT_EQ(read(0, "chargingState"), XPCObject::uint64(ScriptCodes::chargeCharging));
    // Charging does not keep a battery from counting as low.
    EXPECT_EQ(read(0, "low"), XPCObject::boolean(true));
    // The battery holds minutes and the script reads seconds: 30 * 60 = 1800.
    EXPECT_EQ(read(0, "chargeTimeRemaining"), XPCObject::double_(1800));
    // A time that is not known reads as -1 rather than as no value. This battery has a charge time
    // only, and the case battery below has neither.
    EXPECT_EQ(read(0, "batteryTimeRemaining"), XPCObject::double_(-1));
    EXPECT_EQ(read(0, "unreliable"), XPCObject::boolean(true));
    EXPECT_EQ(read(1, "low"), XPCObject::boolean(false));
    EXPECT_EQ(read(1, "chargeTimeRemaining"), XPCObject::double_(-1));
    EXPECT_EQ(read(1, "unreliable"), XPCObject::boolean(false));
    // The specifier names the device by its ID ("live", not the name "Live") and the battery by
    // its zero-based place in the list, so the second battery has index 1.
    EXPECT_EQ(read(1, "objectSpecifier"),
              XPCObject::dictionary({{"device", XPCObject::string("live")},
                                     {"key", XPCObject::string("batteries")},
                                     {"index", XPCObject::int64(1)}}));
    // Unlike an unknown time, a missing date gives no value at all.
    EXPECT_FALSE(fixture.model->value(list[0], "updatedAt"));
}

TEST(ScriptBatteryAlerts, ListsFollowPartsAndCapabilities) {
    struct Row {
        const char* name;
        std::optional<std::string> model; // remembered with this model; none: live only
        std::string liveModel;
        std::vector<Battery> batteries;
        const char* alerts; // kind@position
    };
    // Alerts come part by part, low battery before charged. The left bud stands for both buds: a
    // device that reports only a right bud still lists its alerts at bplb. A remembered model
    // lists its parts with no battery reported, while a live-only device is judged by its
    // batteries and falls back to the main one when it has none. A model outside the fixture's
    // alert models has an empty list even with a battery.
    const Row rows[] = {
        {"buds with a case", "Buds1,1", "", {}, "aklo@bplb akch@bplb aklo@bpcc akch@bpcc"},
        {"one main battery", "Head1,1", "", {}, "aklo@bpma akch@bpma"},
        {"low battery only", "Low1,1", "", {}, "aklo@bpma"},
        {"unknown without batteries", std::nullopt, "Head1,1", {}, "aklo@bpma akch@bpma"},
        {"unknown with main and case", std::nullopt, "Head1,1",
         {battery(Battery::Position::main, 0.5), battery(Battery::Position::chargingCase, 0.5)},
         "aklo@bpma akch@bpma aklo@bpcc akch@bpcc"},
        {"unknown with buds only", std::nullopt, "Buds1,1", {battery(Battery::Position::rightBud, 0.5)}, "aklo@bplb akch@bplb"},
        {"no capability", std::nullopt, "Other1,1", {battery(Battery::Position::main, 0.5)}, ""},
    };
    for (const auto& row : rows) {
        BatteryScriptingFixture fixture;
        if (row.model) {
            // Both branches use the ID "known", so the lookup below is the same for a remembered
            // and a live-only device.
            fixture.rememberHeadset("known", *row.model, 1);
        } else {
            auto live = device("known", "Live", address(1));
            live.model = row.liveModel;
            live.batteries = row.batteries;
            fixture.makeLive(live);
        }
        std::string got;
        std::size_t index = 0;
        for (const auto& alert : fixture.model->batteryAlerts(fixture.object("known"))) {
            EXPECT_EQ(alert.index(), index++) << row.name;
            got += (got.empty() ? "" : " ") + scriptCodeText(scriptCode(alert.alertKind())) + "@" +
                   scriptCodeText(scriptCode(alert.batteryPosition()));
        }
        EXPECT_EQ(got, row.alerts) << row.name;
    }
}

// The stored rule of the kind at the key position, read back from the file.
std::optional<BatteryAlertPartDefinition> storedRule(BatteryScriptingFixture& fixture, AlertKind kind, Battery::Position key) {
    // Looks at the first remembered device only, so a test has to remember its headset before it
    // calls this, and as the first one.
    const auto description = fixture.registry->descriptions.front();
    const auto stored = fixture.storage->existingConfiguration(batteryAlertTarget(description, *fixture.registry));
    // A device without a configuration and a configuration without a rule at the key both give an
    // empty result; callers that need to tell them apart ask the storage itself.
    if (!stored) return std::nullopt;
    const auto& alerts = kind == AlertKind::lowBattery ? stored->lowBatteryAlerts() : stored->chargedAlerts();
    const auto found = alerts.find(key);
    return found == alerts.end() ? std::nullopt : std::optional(found->second);
}

TEST(ScriptBatteryAlerts, ReadDefaultsAndWriteThresholdsThroughTheStorage) {
    BatteryScriptingFixture fixture;
    fixture.rememberHeadset("buds", "Buds1,1", 1);
    // The order is low and charged for the left bud (0 and 1), then low and charged for the case
    // (2 and 3). The indices used below depend on it.
    const auto alerts = fixture.model->batteryAlerts(fixture.object("buds"));
    ASSERT_EQ(alerts.size(), 4u);
    // Asks the model anew on each call, so it shows the effect of writes made after the alert list
    // was taken.
    const auto threshold = [&](std::size_t index) { return *fixture.model->value(alerts[index], "threshold")->doubleValue(); };
    // No rule stored: the capability's defaults, off.
    EXPECT_DOUBLE_EQ(threshold(0), 15);
    EXPECT_DOUBLE_EQ(threshold(1), 90);
    EXPECT_EQ(fixture.model->value(alerts[0], "enabled"), XPCObject::boolean(false));
    // Reading the defaults must not store them: a configuration appears only with the first write.
    EXPECT_FALSE(fixture.storage->existingConfiguration(
        batteryAlertTarget(fixture.registry->descriptions.front(), *fixture.registry)));

    struct Row {
        ScriptValue value;
        double stored;
    };
    // Percentages outside 0 to 100 are clamped, not refused: 150 is stored as 1 and -5 as 0. Text
    // that reads as a number counts as that number, so "20" is stored as 0.2.
    const Row rows[] = {{ScriptValue::number(150), 1}, {ScriptValue::number(-5), 0}, {ScriptValue::number(20), 0.2},
                        {ScriptValue::text("20"), 0.2}};
    for (const auto& row : rows) {
        // The command runs on the main queue and has to answer before the call returns, since the
        // answer goes into a local of this block.
        const auto answer = fixture.main.sync([&] {
            ScriptCommandAnswer got;
            ScriptCommandContext command({}, {}, [&](ScriptCommandAnswer a) { got = std::move(a); });
            ScriptingApplicationCommands(*fixture.application).setBatteryAlertProperty(command, "buds", 0, "threshold", row.value);
            return got;
        });
        EXPECT_FALSE(answer.error) << row.value.printedDescription();
        const auto rule = storedRule(fixture, AlertKind::lowBattery, Battery::Position::leftBud);
        // The answer alone does not prove the write, so the rule is read back from the storage.
        ASSERT_TRUE(rule) << row.value.printedDescription();
        EXPECT_DOUBLE_EQ(rule->value(), row.stored) << row.value.printedDescription();
        // Writing a threshold creates the rule but does not switch the alert on.
        EXPECT_FALSE(rule->isEnabled());
    }
    // The same value again keeps the rule's date; another moves it.
    const auto before = storedRule(fixture, AlertKind::lowBattery, Battery::Position::leftBud)->updatedAt();
    // The last row left 0.2 in the storage, which is the 20 percent written here, so this write
    // changes nothing.
    fixture.model->setThreshold(alerts[0], 20);
    EXPECT_EQ(storedRule(fixture, AlertKind::lowBattery, Battery::Position::leftBud)->updatedAt(), before);
    // The switch is written on its own; the last check of this test shows that the threshold of 20
    // outlives it.
    fixture.model->setEnabled(alerts[0], true);
    EXPECT_TRUE(storedRule(fixture, AlertKind::lowBattery, Battery::Position::leftBud)->isEnabled());
    EXPECT_EQ(fixture.model->value(alerts[0], "enabled"), XPCObject::boolean(true));
    // The case's rule is its own.
    fixture.model->setThreshold(alerts[3], 80);
    EXPECT_DOUBLE_EQ(storedRule(fixture, AlertKind::charged, Battery::Position::chargingCase)->value(), 0.8);
    EXPECT_DOUBLE_EQ(threshold(0), 20);
}

TEST(ScriptBatteryAlerts, FindsARightBudRuleAndRefusesBadWrites) {
    BatteryScriptingFixture fixture;
    fixture.rememberHeadset("buds", "Buds1,1", 1);
    const auto target = batteryAlertTarget(fixture.registry->descriptions.front(), *fixture.registry);
    // The low-battery rule lies under the right bud's key, while the alert list names only the
    // left bud. It has to be found there all the same.
    ModernBatteryAlertConfiguration configuration(
        target, {}, {{Battery::Position::rightBud, BatteryAlertPartDefinition(0.3, true, Date{1000})}},
        BatteryAlertPresentation::defaultValue(), BatteryAlertPresentation::defaultValue());
    fixture.storage->store(configuration);
    const auto alerts = fixture.model->batteryAlerts(fixture.object("buds"));
    // 0.3 reads as 30 and the alert is on. Had the rule been missed, the defaults would show: 15
    // and off.
    EXPECT_EQ(fixture.model->value(alerts[0], "threshold"), XPCObject::double_(30));
    EXPECT_EQ(fixture.model->value(alerts[0], "enabled"), XPCObject::boolean(true));

    struct Row {
        std::string device;
        std::uint64_t index;
        std::string property;
        ScriptValue value;
        std::string error;
    };
    // "nan" is refused like a word, because it has no place in the range to be clamped to. Four
    // alerts have the indices 0 to 3, so 4 is the first one out of range. "kind" is a property the
    // setter does not take, and its error names the property instead of the value.
    const Row rows[] = {
        {"buds", 0, "threshold", ScriptValue::text("nan"), "Invalid argument: threshold"},
        {"buds", 0, "threshold", ScriptValue::text("twenty"), "Invalid argument: threshold"},
        {"buds", 0, "enabled", ScriptValue::text("yes"), "Invalid argument: enabled"},
        {"buds", 4, "threshold", ScriptValue::number(10), "Invalid argument: index"},
        {"buds", 0, "kind", ScriptValue::number(10), "Invalid argument: kind"},
        {"nowhere", 0, "threshold", ScriptValue::number(10), "Couldn't find a device matching \"nowhere\"."},
    };
    for (const auto& row : rows) {
        // The rows share one fixture, so that the check after the loop covers what they did to the
        // storage together.
        const auto answer = fixture.main.sync([&] {
            ScriptCommandAnswer got;
            ScriptCommandContext command({}, {}, [&](ScriptCommandAnswer a) { got = std::move(a); });
            ScriptingApplicationCommands(*fixture.application)
                .setBatteryAlertProperty(command, row.device, row.index, row.property, row.value);
            return got;
        });
        EXPECT_EQ(answer.error, scriptError(6, row.error)) << row.error;
    }
    // The refused writes left the rules as they were, still under the right bud's key.
    EXPECT_EQ(fixture.storage->existingConfiguration(target)->lowBatteryAlerts(), configuration.lowBatteryAlerts());
}

TEST(BatteryAlertCommands, StoreRulesUnderTheirKeysAndRefuseWhatTheyCannotRead) {
    BatteryScriptingFixture fixture;
    // The order of remembering fixes the places in the registry that are used below: 0 for "buds",
    // 1 for "head".
    fixture.rememberHeadset("buds", "Buds1,1", 1);
    // No case capability: a low-battery alert on its main battery only.
    fixture.rememberHeadset("head", "Low1,1", 2);
    fixture.rememberHeadset("other", "Other1,1", 3);
    // Live but never remembered, so there is no registry entry to hold alerts for.
    fixture.makeLive(device("stranger", "Stranger", address(9)));
    using Dictionary = XPCObject::Dictionary;
    struct Row {
        const char* command;
        Dictionary arguments;
        std::optional<std::string> error;
    };
    // The rows run in order on one storage, and the second replaces the rule of the first. A
    // threshold may be a number or text, and a part may be a name or a code, but "enabled" has to
    // be a boolean: "on" is refused.
    const Row rows[] = {
        {"SetLowBatteryAlert", {{"direct", XPCObject::string("buds")}, {"threshold", XPCObject::double_(25)}}, {}},
        {"SetLowBatteryAlert", {{"direct", XPCObject::string("buds")}, {"threshold", XPCObject::double_(35)},
                                {"part", XPCObject::string("right bud")}, {"enabled", XPCObject::boolean(false)}}, {}},
        {"SetChargedBatteryAlert", {{"direct", XPCObject::string("head")}, {"threshold", XPCObject::string("95")},
                                    {"part", XPCObject::uint64(ScriptCodes::positionChargingCase)}}, {}},
        {"SetLowBatteryAlert", {{"direct", XPCObject::string("buds")}, {"threshold", XPCObject::double_(5)},
                                {"part", XPCObject::string("lefty")}}, "Invalid argument: part"},
        {"SetLowBatteryAlert", {{"direct", XPCObject::string("buds")}, {"threshold", XPCObject::double_(5)},
                                {"enabled", XPCObject::string("on")}}, "Invalid argument: enabled"},
        {"SetLowBatteryAlert", {{"direct", XPCObject::string("buds")}}, "Invalid argument: threshold"},
        {"SetLowBatteryAlert", {{"direct", XPCObject::string("other")}, {"threshold", XPCObject::double_(5)}},
         "Battery alerts are not supported for the specified device."},
        {"DeleteBatteryAlerts", {{"direct", XPCObject::string("stranger")}},
         "Battery alerts are not supported for the specified device."},
        {"ConfigureBatteryAlerts", {{"direct", XPCObject::string("nowhere")}}, "Couldn't find a device matching \"nowhere\"."},
    };
    for (const auto& row : rows) {
        const auto answer = fixture.run(row.command, row.arguments);
        // These commands answer at once, refusals included; an empty result would mean a deferred
        // answer.
        ASSERT_TRUE(answer) << row.command;
        if (row.error) {
            EXPECT_EQ(answer->error, scriptError(6, *row.error)) << *row.error;
        } else {
            EXPECT_EQ(answer->result, XPCObject::boolean(true)) << row.command;
        }
    }
    // The right bud's rule replaced the first (which was on: no rule was
    // stored before it) under the left bud's key, off as asked.
    const auto buds = batteryAlertTarget(fixture.registry->descriptions[0], *fixture.registry);
    const auto budsRules = fixture.storage->existingConfiguration(buds)->lowBatteryAlerts();
    // (The case's default rule came with the first write's whole configuration.)
    ASSERT_TRUE(budsRules.contains(Battery::Position::leftBud));
    // A rule asked for on the right bud is filed under the left bud's key, so the pair never has
    // two rules here.
    EXPECT_FALSE(budsRules.contains(Battery::Position::rightBud));
    EXPECT_TRUE(budsRules.contains(Battery::Position::chargingCase));
    // 35 percent from the second row; the 0.25 of the first is gone.
    EXPECT_DOUBLE_EQ(budsRules.at(Battery::Position::leftBud).value(), 0.35);
    EXPECT_FALSE(budsRules.at(Battery::Position::leftBud).isEnabled());
    // A case rule for a device without a case capability is kept, on.
    const auto head = fixture.storage->existingConfiguration(
        batteryAlertTarget(fixture.registry->descriptions[1], *fixture.registry));
    ASSERT_TRUE(head);
    ASSERT_TRUE(head->chargedAlerts().contains(Battery::Position::chargingCase));
    // The text "95" was read as a percentage and stored as a fraction.
    EXPECT_DOUBLE_EQ(head->chargedAlerts().at(Battery::Position::chargingCase).value(), 0.95);
    // The command switches a new rule on when "enabled" is left out, whereas writing the threshold
    // property leaves a new rule off.
    EXPECT_TRUE(head->chargedAlerts().at(Battery::Position::chargingCase).isEnabled());

    // Without "enabled", a replaced rule keeps its switch.
    EXPECT_EQ(fixture.run("SetLowBatteryAlert", {{"direct", XPCObject::string("buds")}, {"threshold", XPCObject::double_(40)}})
                  ->result,
              XPCObject::boolean(true));
    // The second row had switched this rule off. Had the command treated it as new, it would be on
    // now.
    EXPECT_FALSE(fixture.storage->existingConfiguration(buds)->lowBatteryAlerts().at(Battery::Position::leftBud).isEnabled());

    EXPECT_EQ(fixture.run("DeleteBatteryAlerts", {{"direct", XPCObject::string("buds")}})->result, XPCObject::boolean(true));
    // Deleting removes the device's whole configuration, not just its rules, and leaves the other
    // headset's in place.
    EXPECT_FALSE(fixture.storage->existingConfiguration(buds));
    EXPECT_TRUE(fixture.storage->existingConfiguration(
        batteryAlertTarget(fixture.registry->descriptions[1], *fixture.registry)));
}

} // namespace
} // namespace WexloHelper
