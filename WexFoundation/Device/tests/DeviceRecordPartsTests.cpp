// Battery, charging case, bud state and power-source records.

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/BudState.hpp"
#include "WexFoundation/Device/ChargingCase.hpp"
#include "WexFoundation/Device/PowerSourceData.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using WexBase::ValueJSON;

using namespace WexFoundation;
using Coding::DecodingError;

namespace {

// A valid record with none of its optional fields set. The tests change copies of it, and the
// keyed-form test counts its eight coded keys, so setting another field here would break that
// count.
PowerSourceData snapshot() {
    return PowerSourceData{.batteryType = PowerSourceData::BatteryType::internalBattery,
                           .powerSourceState = PowerSourceData::State::battery,
                           .isCharging = false,
                           .isFinishingCharge = false,
                           .isOptimizedChargingEngaged = false,
                           .isLowPowerModeEnabled = true,
                           .maxCapacity = 100,
                           .currentCapacity = 42};
}

// Returns how decoding failed. If it succeeds, the recorded failure is what marks the test, since
// the value returned afterwards is only a filler and could equal the kind the caller expects.
// Exceptions of other types pass through to the test.
template <class T>
DecodingError::Kind failureKind(const char* json) {
    try {
        (void)Coding::fromJSON<T>(std::string_view(json));
    } catch (const DecodingError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "decoded " << json;
    return DecodingError::Kind::dataCorrupted;
}

} // namespace

// Both ways of setting a level, the constructor and setLevel, have to reject NaN and infinity.
TEST(Battery, LevelThatIsNotFiniteIsRefused) {
    for (const double level : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(Battery(Battery::Position::main, level, false), InvalidBatteryLevelError);
        Battery battery(Battery::Position::main, 0.5, false);
        EXPECT_THROW(battery.setLevel(level), InvalidBatteryLevelError);
        // The refused call left the old level in place, so the check comes before the assignment.
        EXPECT_EQ(battery.level(), 0.5);
    }
    // Levels are not clamped otherwise.
    EXPECT_EQ(Battery(Battery::Position::main, 1.5, false).level(), 1.5);
}

TEST(Battery, DerivedState) {
    // The limit for a low battery is inclusive: exactly 0.2 is low, the slightest bit more is not.
    EXPECT_TRUE(Battery(Battery::Position::main, 0.2, false).isLow());
    EXPECT_FALSE(Battery(Battery::Position::main, 0.2000001, false).isLow());
    // A battery counts as charging in more states than the one of that name: on a power adapter
    // and with smart charging engaged as well.
    for (const auto state : {Battery::ChargeState::charging, Battery::ChargeState::powerAdapter,
                             Battery::ChargeState::smartChargingEngaged}) {
        EXPECT_TRUE(Battery(Battery::Position::main, 1, state).isCharging());
    }

    const Battery::HostStatistics statistics{snapshot(), Battery::TimeRemaining::discharge(90)};
    // No estimate is passed for the battery itself, so the constructor takes over the one in the
    // statistics, as the next line shows.
    const Battery host(Battery::Position::main, 0.4, Battery::ChargeState::discharging, std::nullopt, statistics);
    EXPECT_EQ(host.timeRemaining, Battery::TimeRemaining::discharge(90));
    EXPECT_TRUE(host.hasTimeRemaining());
    EXPECT_EQ(host.batteryTimeRemaining(), 90);
    // The estimate is for discharging, so there is none for charging, and -1 stands for that.
    EXPECT_EQ(host.chargeTimeRemaining(), -1);

    Battery own(Battery::Position::leftBud, 0.4, false);
    // An estimate set on a battery without host statistics is stored but not reported:
    // hasTimeRemaining and chargeTimeRemaining go by the statistics, which explains false and -1
    // despite the 10 set here.
    own.timeRemaining = Battery::TimeRemaining::charge(10);
    EXPECT_FALSE(own.hasTimeRemaining());
    EXPECT_EQ(own.chargeTimeRemaining(), -1);
    EXPECT_EQ(own.side(), ChiralPropertySide::left);
    EXPECT_EQ(own.oppositeSide(), Battery::Position::rightBud);
    // A charging case belongs to neither side, so the result is empty.
    EXPECT_EQ(Battery(Battery::Position::chargingCase, 1, false).side(), std::nullopt);

    const std::vector<Battery> list = {Battery(Battery::Position::leftBud, 0.1, false),
                                       Battery(Battery::Position::leftBud, 0.9, false)};
    // With two entries for one position the first in the list wins, 0.1 and not 0.9. A position
    // that isn't found gives an empty result.
    EXPECT_EQ(batteryAt(list, Battery::Position::leftBud)->level(), 0.1);
    EXPECT_EQ(batteryAt({}, Battery::Position::main), std::nullopt);
}

TEST(Battery, KeyedForm) {
    const Battery charging(Battery::Position::rightBud, 0.5, true);
    const Value value = Coding::toValue(charging);
    // Optional fields that aren't set have no key at all. The keys are compared as a list, so
    // their order matters.
    EXPECT_EQ(value.dictionaryValue()->keys(), (std::vector<std::string>{"position", "level", "chargeState"}));
    // The constructor's flag true is stored as a charge state, whose raw value is 1.
    EXPECT_EQ(value["chargeState"], Value(1));

    // The associated value has no name of its own, so it is coded under "_0".
    EXPECT_EQ(Coding::toValue(Battery::TimeRemaining::charge(30)), ValueJSON::read(R"({"charge": {"_0": 30}})"));

    // Sets each optional argument of the constructor, so that a field lost in coding would show up
    // as an inequality.
    Battery full(Battery::Position::main, 0.25, Battery::ChargeState::powerAdapter,
                 Battery::SpecialPowerState::highPowerMode, Battery::HostStatistics{snapshot(), std::nullopt},
                 Battery::TimeRemaining::charge(12), Battery::UnreliableState::unsupportedTransport);
    EXPECT_EQ(Coding::fromJSON<Battery>(Coding::toJSON(full)), full);

    // A decoded battery is taken as stored: no estimate is copied from the statistics.
    const auto decoded = Coding::fromJSON<Battery>(std::string_view(
        R"({"position": 0, "level": 0.5, "chargeState": 0, "hostStatistics": {"powerSourceData": )" +
        Coding::toJSON(snapshot()) + R"(, "timeRemaining": {"discharge": {"_0": 5}}}})"));
    EXPECT_FALSE(decoded.timeRemaining.has_value());
    // The value still comes out as 5, because it is read from the statistics even though the
    // battery's own estimate is empty.
    EXPECT_EQ(decoded.batteryTimeRemaining(), 5);
}

TEST(Battery, DecodingFailures) {
    using Kind = DecodingError::Kind;
    // The three records fail for different reasons: a position that names no case, a missing
    // charge state, and a level of the wrong type.
    EXPECT_EQ(failureKind<Battery>(R"({"position": 4, "level": 0.5, "chargeState": 0})"), Kind::dataCorrupted);
    EXPECT_EQ(failureKind<Battery>(R"({"position": 0, "level": 0.5})"), Kind::keyNotFound);
    EXPECT_EQ(failureKind<Battery>(R"({"position": 0, "level": "full", "chargeState": 0})"), Kind::typeMismatch);
    // One-key records of a battery count every key.
    EXPECT_EQ(failureKind<Battery::TimeRemaining>(R"({})"), Kind::typeMismatch);
    EXPECT_EQ(failureKind<Battery::TimeRemaining>(R"({"charge": {"_0": 1}, "discharge": {"_0": 2}})"),
              Kind::typeMismatch);
    // One known key beside an unknown one is already too many here, while DeviceSource ignores the
    // unknown key.
    EXPECT_EQ(failureKind<Battery::TimeRemaining>(R"({"charge": {"_0": 1}, "other": 1})"), Kind::typeMismatch);
    // The count is right but the key names no case; this gives the same kind of error as a wrong
    // count.
    EXPECT_EQ(failureKind<Battery::TimeRemaining>(R"({"later": {"_0": 1}})"), Kind::typeMismatch);
    EXPECT_EQ(failureKind<Battery>(R"({"position": 0, "level": 0.5, "chargeState": 0,
                                       "unreliableState": {"stale": {}, "x": {}}})"),
              Kind::typeMismatch);
}

TEST(Battery, EqualityAndHashing) {
    // The two zeros have different bit patterns but compare equal, so the hash must not be built
    // from the raw bits of the level.
    const Battery a(Battery::Position::main, 0.0, false);
    const Battery b(Battery::Position::main, -0.0, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Battery>{}(a), std::hash<Battery>{}(b));
    Battery c = a;
    c.unreliableState = Battery::UnreliableState::stale;
    EXPECT_NE(a, c);
}

TEST(ChiralPropertySide, TextsAndParsing) {
    EXPECT_EQ(fromRawValue<ChiralPropertySide>("left"), ChiralPropertySide::left);
    // Parsing is case-sensitive: the raw value is "left", while "Left" is only the title shown to
    // users.
    EXPECT_EQ(fromRawValue<ChiralPropertySide>("Left"), std::nullopt);
    EXPECT_EQ(localizedTitle(ChiralPropertySide::left), "Left");
    EXPECT_EQ(localizedTitle(ChiralPropertySide::right), "Right");
    EXPECT_EQ(sfSymbolName(ChiralPropertySide::right), "r");
    EXPECT_EQ(oppositeSide(ChiralPropertySide::right), ChiralPropertySide::left);
}

TEST(ChargingCase, DescriptionsAndKeyedForm) {
    const ChargingCase closed(2, ChargingCase::LEDColor::green, ChargingCase::LEDStatus::on, true);
    // The colour is shown as a letter and the LED status as its raw value in brackets, 0 for on
    // and 2 for blinking. The last letter answers whether the lid is closed.
    EXPECT_EQ(closed.description(), "V: 2 LED: G (0) LC? Y");
    EXPECT_EQ(ChargingCase(0, ChargingCase::LEDColor::red, ChargingCase::LEDStatus::blinking, false).description(),
              "V: 0 LED: R (2) LC? N");
    EXPECT_EQ(description(ChargingCase::LEDColor::off), "-");
    EXPECT_EQ(description(ChargingCase::LEDStatus::blinking), "2");

    ChargingCase open = closed;
    open.lidClosed = false;
    EXPECT_NE(open, closed);
    EXPECT_EQ(Coding::fromJSON<ChargingCase>(Coding::toJSON(closed)), closed);
    // Every field is required: without lidClosed the record is refused, not read as open. In the
    // two records after it all keys are present, but a colour of 5 or a status of 3 names no case.
    EXPECT_EQ(failureKind<ChargingCase>(R"({"version": 1, "ledColor": 0, "ledStatus": 0})"),
              DecodingError::Kind::keyNotFound);
    EXPECT_EQ(failureKind<ChargingCase>(R"({"version": 1, "ledColor": 5, "ledStatus": 0, "lidClosed": true})"),
              DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(failureKind<ChargingCase>(R"({"version": 1, "ledColor": 0, "ledStatus": 3, "lidClosed": true})"),
              DecodingError::Kind::dataCorrupted);
}

TEST(BudState, RawValuesAndTexts) {
    EXPECT_EQ(fromRawValue<BudState>(2), std::nullopt);
    EXPECT_EQ(description(BudState::left), "L");
    EXPECT_EQ(debugDescription(BudState::right), "right bud");
    const std::set<BudState> both = {BudState::left, BudState::right};
    // The set is ordered by the enumeration's values, so left (0) comes before right (1) in the
    // coded array.
    EXPECT_EQ(Coding::toValue(both), ValueJSON::read("[0, 1]"));
}

TEST(PowerSourceData, IdentityAndKeyedForm) {
    auto data = snapshot();
    // Without a serial number the record is identified by its battery type. The UPS below has one
    // and uses it.
    EXPECT_EQ(data.id(), "InternalBattery");
    data.batteryType = PowerSourceData::BatteryType::UPS;
    data.serialNumber = "SN1";
    EXPECT_EQ(data.id(), "SN1");

    const Value value = Coding::toValue(snapshot());
    // One key for each field set in snapshot; the unset optional ones add none.
    EXPECT_EQ(value.dictionaryValue()->size(), 8u);
    EXPECT_EQ(value["powerSourceState"], ValueJSON::read(R"({"battery": {}})"));
    EXPECT_EQ(Coding::fromValue<PowerSourceData>(value), snapshot());

    PowerAdapterInfo adapter{.current = 1, .watts = 2, .voltage = 3, .name = "n", .model = "m"};
    // An adapter without an ID reports 0, the same as one whose ID really is 0. Equality looks at
    // the stored optional and keeps the two apart, so a matching id() doesn't mean equal adapters.
    EXPECT_EQ(adapter.id(), 0);
    PowerAdapterInfo zero = adapter;
    zero.adapterID = 0;
    EXPECT_EQ(zero.id(), 0);
    EXPECT_NE(zero, adapter);

    auto withAdapter = snapshot();
    withAdapter.adapterInfo = adapter;
    auto otherFirmware = withAdapter;
    // Differs only in a field of the nested adapter, which has to count in the equality of the
    // whole record and survive coding.
    otherFirmware.adapterInfo->firmwareVersion = "2";
    EXPECT_NE(withAdapter, otherFirmware);
    EXPECT_NE(withAdapter, snapshot());
    EXPECT_EQ(Coding::fromJSON<PowerSourceData>(Coding::toJSON(otherFirmware)), otherFirmware);
}

TEST(PowerSourceData, CaseRecordsCountOnlyCaseKeys) {
    // Swaps one field of a valid record, so that a failure can only come from the state under
    // test.
    const auto decodeState = [](const char* state) {
        Value value = Coding::toValue(snapshot());
        value.dictionaryValue()->set("powerSourceState", ValueJSON::read(state));
        return Coding::fromValue<PowerSourceData>(value).powerSourceState;
    };
    // Unknown keys are dropped before counting, unlike in the one-key records of Battery, where
    // each key counts.
    EXPECT_EQ(decodeState(R"({"AC": {}, "unrelated": 1})"), PowerSourceData::State::AC);
    try {
        (void)decodeState(R"({"AC": {}, "battery": {}})");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
        // The path names the field that failed, so the error can be traced within the whole
        // record.
        EXPECT_EQ(error.codingPath(), (Coding::CodingPath{"powerSourceState"}));
    }
    Value emptyHealth = Coding::toValue(snapshot());
    // An empty object has no case key, so the count is zero. Although health may be absent, a
    // present but empty one is an error.
    emptyHealth.dictionaryValue()->set("health", Value::Dictionary{});
    EXPECT_THROW((void)Coding::fromValue<PowerSourceData>(emptyHealth), DecodingError);
}
