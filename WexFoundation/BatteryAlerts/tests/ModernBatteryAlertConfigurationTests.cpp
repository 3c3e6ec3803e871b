/*
 * Pins down the stored form and the change rules of a battery alert configuration: a target,
 * charged and low battery rules by position, and a presentation for each of the two groups.
 * Fixtures are decoded, compared and written back, so a renamed key or a changed default shows up
 * as a difference. Other tests alter one key of a fixture to see which error results, or set the
 * date to a fixed past moment and then call setters to see which of them move it. The last ones
 * cover equality, merging and the description text.
 */
#include "WexFoundation/Coding/tests/CodingFixtures.hpp"
#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include "WexFoundation/BatteryAlerts/InvalidAlertNumberError.hpp"
#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"

#include <gtest/gtest.h>

#include <cmath>

using WexBase::PropertyListFormat;
using WexBase::ValueJSON;
using WexBase::ValuePropertyList;

using namespace WexFoundation;
using Coding::DecodingError;
using Configuration = ModernBatteryAlertConfiguration;
using Target = Configuration::Target;
using Position = Battery::Position;
using Style = BatteryAlertPresentation::VisualStyle;

namespace {

// Far earlier than the fixture dates. Tests set a record to this date so that a setter which
// stamps a new one is seen as a later date.
const Date past{100};

WCBluetoothAddress address() { return WCBluetoothAddress("00:11:22:33:44:55"); }

// The charged map and presentation come before the low battery ones, and both maps have the same
// type, so swapped arguments would still compile.
Configuration configuration(Configuration::AlertMap charged, Configuration::AlertMap low,
                            BatteryAlertPresentation chargedPresentation = BatteryAlertPresentation::defaultValue(),
                            BatteryAlertPresentation lowPresentation = BatteryAlertPresentation::defaultValue()) {
    return Configuration(Target({"A1"}, address()), std::move(charged), std::move(low), std::move(chargedPresentation),
                         std::move(lowPresentation));
}

// The fixture with one key replaced.
Value fixtureWith(const std::string& key, const Value& value) {
    Value stored = jsonFixture("modern-battery-alert-configuration.json");
    // dictionaryValue gives access to the dictionary inside the local copy, so the change shows in
    // the returned value and the fixture file stays as it was.
    stored.dictionaryValue()->set(key, value);
    return stored;
}

} // namespace

TEST(ModernBatteryAlertConfiguration, FixtureDecodesAndEncodesWithTheSameKeys) {
    const Value stored = jsonFixture("modern-battery-alert-configuration.json");
    const auto decoded = Coding::fromValue<Configuration>(stored);
    // The address text is among the identifiers because the fixture lists it. A target does not
    // add its own address to the set, as the merge test shows.
    EXPECT_EQ(decoded.target().identifiers(),
              (std::set<std::string>{"00:11:22:33:44:55", "A1B2C3D4-0000-4000-8000-000000000001"}));
    EXPECT_EQ(decoded.target().address(), address());
    EXPECT_EQ(decoded.updatedAt(), Date{756000100.25});
    // The fixture has no "cp" key, and a missing presentation reads as the default.
    EXPECT_EQ(decoded.chargedAlertPresentation(), BatteryAlertPresentation::defaultValue());
    EXPECT_EQ(decoded.lowBatteryAlertPresentation().visualStyle, Style::actionHUD);
    EXPECT_EQ(decoded.lowBatteryAlertPresentation().customSettings->sound.id(), "Pop");
    EXPECT_EQ(decoded.chargedAlerts().at(Position::chargingCase), BatteryAlertPartDefinition(1.0, false, Date{756000000.5}));
    EXPECT_EQ(decoded.lowBatteryAlerts().at(Position::leftBud), BatteryAlertPartDefinition(0.1, true, Date{756000050.5}));

    const Value written = writtenJSON(decoded);
    EXPECT_EQ(written, stored);
    // Comparing the keys as a vector also fixes their order. "cp" is missing because the charged
    // presentation is the default one.
    EXPECT_EQ(written.dictionaryValue()->keys(), (std::vector<std::string>{"t", "u", "ca", "la", "lp"}));
    // The same record must also survive the binary property list form, not only JSON.
    EXPECT_EQ(Coding::fromPropertyList<Configuration>(Coding::toPropertyList(decoded, PropertyListFormat::binary)),
              decoded);
}

TEST(ModernBatteryAlertConfiguration, PartRecordFixturesUseTheShortKeys) {
    const Value definition = jsonFixture("battery-alert-part-definition.json");
    EXPECT_EQ(Coding::fromValue<BatteryAlertPartDefinition>(definition), BatteryAlertPartDefinition(0.2, true, Date{756000000.5}));
    EXPECT_EQ(writtenJSON(Coding::fromValue<BatteryAlertPartDefinition>(definition)), definition);

    const Value target = jsonFixture("battery-alert-target.json");
    const auto decoded = Coding::fromValue<Target>(target);
    EXPECT_EQ(decoded.identifiers().size(), 3u);
    EXPECT_EQ(writtenJSON(decoded), target);
    // Duplicates collapse when read.
    Value duplicated = target;
    // The stored form is a list, which can hold the same identifier twice, while the decoded form
    // is a set.
    duplicated.dictionaryValue()->set("i", Value(Value::Array{"x", "x"}));
    EXPECT_EQ(Coding::fromValue<Target>(duplicated).identifiers(), std::set<std::string>{"x"});
}

TEST(ModernBatteryAlertConfiguration, DefaultPresentationsAreLeftOut) {
    auto withDefaults = configuration({}, {});
    EXPECT_EQ(Coding::toValue(withDefaults).dictionaryValue()->keys(), (std::vector<std::string>{"t", "u", "ca", "la"}));
    // An empty rule map is still written, as an empty list, because decoding refuses a record
    // without "ca".
    EXPECT_EQ(*Coding::toValue(withDefaults).dictionaryValue()->find("ca"), Value(Value::Array{}));
    const auto back = Coding::fromValue<Configuration>(Coding::toValue(withDefaults));
    EXPECT_EQ(back, withDefaults);
    EXPECT_EQ(back.chargedAlertPresentation(), BatteryAlertPresentation::defaultValue());

    // Made from the wexlo style it equals the default; from actionHUD it does not.
    const auto wexlo = configuration({}, {}, BatteryAlertPresentation(Style::wexlo, std::nullopt));
    // The comparison is with the default's value, so a presentation built by hand that happens to
    // equal it is left out as well.
    EXPECT_FALSE(Coding::toValue(wexlo).dictionaryValue()->contains("cp"));
    const auto hud = configuration({}, {}, BatteryAlertPresentation(Style::actionHUD, std::nullopt));
    EXPECT_EQ(*Coding::toValue(hud).dictionaryValue()->find("cp"), ValueJSON::read(R"({"v": 1, "vm": 2})"));
}

TEST(ModernBatteryAlertConfiguration, MalformedRecordsFailToDecode) {
    const Value definition = jsonFixture("battery-alert-part-definition.json");
    Value withoutE = definition;
    withoutE.dictionaryValue()->remove("e");
    Value withoutAddress = jsonFixture("battery-alert-target.json");
    withoutAddress.dictionaryValue()->remove("a");
    Value withoutCA = jsonFixture("modern-battery-alert-configuration.json");
    withoutCA.dictionaryValue()->remove("ca");

    // Each row breaks one thing in an otherwise good record and names the kind of error expected.
    // Rule maps are stored as a flat list that alternates position and rule, so three entries
    // leave a position without its rule. Positions 4 and -1 lie outside the known range. A key
    // missing inside a nested rule or target fails the whole configuration, not just that part.
    const struct {
        const char* name;
        Value stored;
        DecodingError::Kind kind;
    } cases[] = {
        {"no ca", withoutCA, DecodingError::Kind::keyNotFound},
        {"odd list", fixtureWith("ca", Value::Array{0, definition, 1}), DecodingError::Kind::dataCorrupted},
        {"position 4", fixtureWith("ca", Value::Array{4, definition}), DecodingError::Kind::dataCorrupted},
        {"position -1", fixtureWith("la", Value::Array{-1, definition}), DecodingError::Kind::dataCorrupted},
        {"definition without e", fixtureWith("la", Value::Array{0, withoutE}), DecodingError::Kind::keyNotFound},
        {"target without address", fixtureWith("t", withoutAddress), DecodingError::Kind::keyNotFound},
        {"date as text", fixtureWith("u", "yesterday"), DecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) EXPECT_EQ(decodingError<Configuration>(c.stored).kind(), c.kind) << c.name;
}

TEST(ModernBatteryAlertConfiguration, APositionGivenTwiceKeepsTheLaterRule) {
    const Value first = Coding::toValue(BatteryAlertPartDefinition(0.1, true, past));
    const Value second = Coding::toValue(BatteryAlertPartDefinition(0.3, false, past));
    // Position 2 is the left bud. It appears at entries 0 and 2 of the list, and the rule at entry
    // 3 (0.3, off) replaces the one at entry 1 (0.1, on).
    const auto decoded = Coding::fromValue<Configuration>(fixtureWith("ca", Value::Array{2, first, 2, second}));
    EXPECT_EQ(decoded.chargedAlerts(), (Configuration::AlertMap{{Position::leftBud, BatteryAlertPartDefinition(0.3, false, past)}}));
}

// A presentation that cannot be decoded does not fail the record, unlike a bad rule or target. The
// default is used in its place and the raw value is kept beside it, so that saving does not
// destroy what another writer stored.
TEST(ModernBatteryAlertConfiguration, UnreadablePresentationIsKeptAndWrittenBack) {
    LogRecorder log("ModernBatteryAlertConfiguration");
    const Value unreadable = ValueJSON::read(R"({"v": 9, "vm": 7, "future": true})");
    const Value stored = fixtureWith("lp", unreadable);

    auto decoded = Coding::fromValue<Configuration>(stored);
    EXPECT_EQ(decoded.lowBatteryAlertPresentation(), BatteryAlertPresentation::defaultValue());
    // A copy taken now, before the record is decoded a second time further down, so the count
    // covers the first decode only.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"lp\""), std::string::npos) << lines[0];

    // Saved again unchanged, the stored presentation survives.
    EXPECT_EQ(writtenJSON(decoded), stored);
    // The kept raw value goes through another write and read without making the two configurations
    // differ.
    EXPECT_EQ(Coding::fromValue<Configuration>(writtenJSON(decoded)), decoded);

    // Setting the presentation, even to the default, replaces it and counts as a change.
    decoded.setUpdatedAt(past);
    // The getter already returned the default here, so a setter that compared only the visible
    // presentation would see no change. It has to notice the kept raw value too, drop it and move
    // the date.
    decoded.setLowBatteryAlertPresentation(BatteryAlertPresentation::defaultValue());
    EXPECT_GT(decoded.updatedAt(), past);
    // With the raw value dropped, the presentation is a plain default and is left out like any
    // other.
    EXPECT_FALSE(Coding::toValue(decoded).dictionaryValue()->contains("lp"));
}

TEST(ModernBatteryAlertConfiguration, ThresholdsMustBeFiniteNumbers) {
    // Not a number and infinity are both refused, the first here by the constructor and the second
    // below by the setter.
    EXPECT_THROW(BatteryAlertPartDefinition(std::nan(""), true, past), InvalidAlertNumberError);
    BatteryAlertPartDefinition definition(0.2, true, past);
    EXPECT_THROW(definition.setValue(HUGE_VAL), InvalidAlertNumberError);
    // The refused call must leave the whole rule as it was, including its date, so the check has
    // to come before any assignment.
    EXPECT_EQ(definition, BatteryAlertPartDefinition(0.2, true, past));

    Value stored = jsonFixture("battery-alert-part-definition.json");
    stored.dictionaryValue()->set("v", std::nan(""));
    // A binary property list is used because JSON has no way to write a number that is not a
    // number.
    const Data bytes = ValuePropertyList::write(fixtureWith("la", Value::Array{1, stored}), PropertyListFormat::binary);
    // Caught by hand instead of with EXPECT_THROW, since the error's kind and path are examined.
    // The constructor's own error must not escape from decoding; it has to arrive as a
    // DecodingError.
    try {
        (void)Coding::fromPropertyList<Configuration>(bytes);
        ADD_FAILURE() << "decoded a threshold that is not a number";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        // The path counts entries of the flat list: entry 0 is the position and entry 1 is the
        // rule whose "v" is bad.
        EXPECT_EQ(error.codingPath(), (Coding::CodingPath{"la", "Index 1", "v"}));
    }

    const auto decoded = Coding::fromValue<Configuration>(jsonFixture("modern-battery-alert-configuration.json"));
    // A value that is not a number is unequal to itself, so one such threshold would make a
    // configuration differ from its own copy. Keeping thresholds finite rules that out.
    EXPECT_EQ(decoded, decoded);
}

TEST(ModernBatteryAlertConfiguration, ChangesMoveUpdatedAt) {
    BatteryAlertPartDefinition definition(0.2, true, past);
    // Setting a value that is already there is not a change and must leave the date alone.
    definition.setValue(0.2);
    definition.setIsEnabled(true);
    EXPECT_EQ(definition.updatedAt(), past);
    definition.setValue(-0.0);
    EXPECT_GT(definition.updatedAt(), past);

    BatteryAlertPartDefinition toggled(0.2, true, past);
    toggled.setIsEnabled(false);
    EXPECT_GT(toggled.updatedAt(), past);

    const BatteryAlertPartDefinition rule(0.2, true, past);
    auto subject = configuration({{Position::main, rule}}, {});
    // Fixes the date first, so that the checks below do not depend on the one the configuration
    // was built with.
    subject.setUpdatedAt(past);
    // An equal map and an equal presentation are no change, even though new objects are passed in.
    subject.setChargedAlerts({{Position::main, rule}});
    subject.setChargedAlertPresentation(BatteryAlertPresentation::defaultValue());
    // This target really does differ from the old one in identifiers and address, yet it does not
    // move the date. Only rules and presentations count as changes to the alerts.
    subject.setTarget(Target({"B"}, WCBluetoothAddress::invalid()));
    EXPECT_EQ(subject.updatedAt(), past);

    // A rule whose own date moved makes the map unequal.
    auto changed = rule;
    // Moves the rule's own date as well as its threshold.
    changed.setValue(0.3);
    subject.setChargedAlerts({{Position::main, changed}});
    EXPECT_GT(subject.updatedAt(), past);

    // Set back again, since the step before has already moved the date and would hide whether the
    // next setter does.
    subject.setUpdatedAt(past);
    subject.setLowBatteryAlertPresentation(BatteryAlertPresentation::macOS());
    EXPECT_GT(subject.updatedAt(), past);
}

TEST(ModernBatteryAlertConfiguration, EqualityCoversEveryField) {
    auto a = configuration({}, {});
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Configuration>{}(a), std::hash<Configuration>{}(b));
    // One second is enough to make two otherwise equal configurations differ, so the date takes
    // part in equality.
    b.setUpdatedAt(a.updatedAt().addingTimeInterval(1));
    EXPECT_NE(a, b);

    // Targets compare identifiers as sets and the address in all its fields.
    EXPECT_EQ(Target({"A", "B"}, address()), Target({"B", "A"}, address()));
    EXPECT_NE(Target({"A"}, address()), Target({"A"}, WCBluetoothAddress::invalid()));
}

// Merging joins the identifiers of both targets but takes the address from the one it is called
// on, even when that address is the invalid one and the other is good. The order of the two
// therefore matters.
TEST(ModernBatteryAlertConfiguration, MergedTargetKeepsItsOwnAddress) {
    const Target invalid({"A"}, WCBluetoothAddress::invalid());
    const Target valid({"B"}, address());
    const auto merged = invalid.merged(valid);
    EXPECT_EQ(merged.identifiers(), (std::set<std::string>{"A", "B"}));
    EXPECT_EQ(merged.address(), WCBluetoothAddress::invalid());
    EXPECT_EQ(valid.merged(invalid).address(), address());
    EXPECT_EQ(valid.merged(valid), valid);
}

TEST(ModernBatteryAlertConfiguration, Descriptions) {
    EXPECT_EQ(Target({"A", "B"}, address()).description(), "A || B || 00:11:22:33:44:55");
    // Without identifiers only the address is left, with no separator in front.
    EXPECT_EQ(Target({}, address()).description(), "00:11:22:33:44:55");

    const BatteryAlertPartDefinition on(0.2, true, past);
    const BatteryAlertPartDefinition off(0.9, false, past);
    CustomBatteryAlertSettings settings;
    settings.sound = CustomBatteryAlertSettings::SoundPreference::sound(AlertSound("Pop", "Pop", false, false, std::nullopt));
    // The low battery part is printed first, the reverse of the constructor's order, and only the
    // target's address appears, not its identifier "A1". Thresholds have two decimals, so 0.2
    // becomes 0.20, and a rule that is switched off prints (off) in place of its number. A group
    // with no rules prints (off) alone and drops its presentation, as the second row shows. A
    // style without a name prints <unknown>.
    const struct {
        Configuration configuration;
        const char* description;
    } cases[] = {
        {configuration({}, {{Position::main, on}}, BatteryAlertPresentation::defaultValue(),
                       BatteryAlertPresentation(Style::wexlo, std::nullopt)),
         "00:11:22:33:44:55 <LOW - M: 0.20 wexlo (no sound) / CHARGED - (off)>"},
        {configuration({}, {}), "00:11:22:33:44:55 <LOW - (off) / CHARGED - (off)>"},
        {configuration({{Position::chargingCase, off}}, {}, BatteryAlertPresentation(Style::macOS, settings)),
         "00:11:22:33:44:55 <LOW - (off) / CHARGED - C: (off) macOS (Pop)>"},
        {configuration({}, {{Position::leftBud, on}, {Position::rightBud, off}}, BatteryAlertPresentation::defaultValue(),
                       BatteryAlertPresentation(Style::reserved4, CustomBatteryAlertSettings::defaultValue())),
         "00:11:22:33:44:55 <LOW - L: 0.20 | R: (off) <unknown> (_____SILENT_____) / CHARGED - (off)>"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.configuration.description(), c.description);
}
