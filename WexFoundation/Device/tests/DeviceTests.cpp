/*
 * Checks the device record against a stored JSON fixture and against a small device built in code.
 * Records pass through the coding layer and back in each form (plain value, JSON, binary and XML
 * property list), and the results are compared with the original. Equality of devices leaves out
 * the update date, so tests that care about the date compare it on its own. Failure cases start
 * from a good record, change one member and check which kind of decoding error comes out.
 */
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using WexBase::PropertyListFormat;
using WexBase::ValueJSON;
using WexBase::ValuePropertyList;

using namespace WexFoundation;
using Coding::DecodingError;

namespace {

// WEXLO_TEST_FIXTURES has to be defined by the build as the fixture directory, without a trailing
// slash, since one is added here. The file is read whole and then parsed.
Value fixture(const std::string& name) {
    std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return ValueJSON::read(text.str());
}

// The optionals left out here, such as name, case and status, are what the absent-key test relies
// on; setting one of them breaks that test. The date of 100 is a whole number of seconds.
Device minimalDevice() {
    return Device{.source = DeviceSource::local(), .kind = DeviceKind::headset, .id = "A1", .brand = "Dovez",
                  .marketingName = "ZorPods", .updatedAt = {Date{100}}, .model = "M2",
                  .batteries = {Battery(Battery::Position::main, 0.5, false)}, .address = Data(6, 0xAA)};
}

// Fails the calling test both when decoding succeeds and when the error is of another kind. An
// exception of another type is not caught here, so GoogleTest reports it as a failure of the test.
void expectDecodingFails(const Value& value, DecodingError::Kind kind) {
    try {
        (void)Coding::fromValue<Device>(value);
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
    }
}

} // namespace

TEST(Device, FixtureDecodesAndEncodesWithTheSameKeys) {
    const Value stored = fixture("device.json");
    const auto device = Coding::fromValue<Device>(stored);
    EXPECT_EQ(device.source, DeviceSource::nearbyHost("HOST-1"));
    EXPECT_EQ(device.updatedAt.wrappedValue, Date{756000000.5});
    EXPECT_EQ(device.address, (Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(device.chargingCase->description(), "V: 2 LED: G (0) LC? Y");
    EXPECT_EQ(device.status, HeadsetStatus::utpConnected | HeadsetStatus::primaryInEar | HeadsetStatus::primary);
    EXPECT_EQ(device.inEarState(), (std::set<BudState>{BudState::left, BudState::right}));
    // The at() calls throw on a short array, so the fixture must keep at least four batteries in
    // their order.
    EXPECT_EQ(device.batteries.at(1).unreliableState, Battery::UnreliableState::stale);
    EXPECT_EQ(device.batteries.at(3).chargeTimeRemaining(), 5);
    EXPECT_EQ(device.smartChargingCase->properties.marketingName, "Case");
    EXPECT_EQ(device.classicCategory, ClassicAccessoryCategory::headphone);
    EXPECT_EQ(device.mobileDeviceClass->rawValue(), "Watch");

    // Written back through JSON it is the stored record, key for key and in order.
    const Value written = ValueJSON::read(Coding::toJSON(device));
    EXPECT_EQ(written, stored) << written.description();
    EXPECT_EQ(written.dictionaryValue()->keys(), stored.dictionaryValue()->keys());
}

TEST(Device, RoundTripsThroughJSONAndBothPropertyLists) {
    const auto device = Coding::fromValue<Device>(fixture("device.json"));
    const auto json = Coding::fromJSON<Device>(Coding::toJSON(device));
    const auto binary = Coding::fromPropertyList<Device>(Coding::toPropertyList(device, PropertyListFormat::binary));
    const auto xml = Coding::fromPropertyList<Device>(Coding::toPropertyList(device, PropertyListFormat::xml));
    // Device equality ignores updatedAt, so a date damaged on the way would pass here; the three
    // checks that follow compare it separately.
    for (const auto* back : {&json, &binary, &xml}) EXPECT_EQ(*back, device);
    EXPECT_EQ(json.updatedAt.wrappedValue, device.updatedAt.wrappedValue);
    EXPECT_EQ(binary.updatedAt.wrappedValue, device.updatedAt.wrappedValue);
    // The fixture's 756000000.5 loses its half second here, while JSON and binary keep it.
    EXPECT_EQ(xml.updatedAt.wrappedValue, Date{756000000}); // XML keeps whole seconds

    auto minimal = minimalDevice();
    minimal.status = HeadsetStatus{-0x800}; // any raw value, negative ones included
    EXPECT_EQ(Coding::fromJSON<Device>(Coding::toJSON(minimal)), minimal);
    EXPECT_EQ(Coding::fromPropertyList<Device>(Coding::toPropertyList(minimal, PropertyListFormat::binary)), minimal);
    EXPECT_EQ(Coding::fromPropertyList<Device>(Coding::toPropertyList(minimal, PropertyListFormat::xml)), minimal);
}

TEST(Device, UpdatedAtTakesNoPartInEqualityOrHashing) {
    auto a = minimalDevice();
    auto b = minimalDevice();
    b.updatedAt.wrappedValue = Date{5000};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Device>{}(a), std::hash<Device>{}(b));
    // Shows that equality still looks at other members: once the RSSI differs, the devices do too.
    b.smoothedRSSI = -1;
    EXPECT_NE(a, b);
    EXPECT_EQ(a, a);
    // Stored and coded as a plain date under its own key.
    EXPECT_EQ(Coding::toValue(b)["updatedAt"], Value(Date{5000}));
}

TEST(Device, AbsentOptionalsWriteNoKeyAndStayAbsentOnDecoding) {
    const auto device = minimalDevice();
    const Value value = Coding::toValue(device);
    for (const char* key : {"name", "case", "status", "smartChargingCase", "isInputAudioRoute", "mobileDeviceClass"}) {
        EXPECT_FALSE(value.dictionaryValue()->contains(key)) << key;
    }
    // Sets made by the initialiser are present, and written even when empty.
    EXPECT_EQ(value["_inEarState"], Value(Value::Array{}));

    Value withoutSets = value;
    withoutSets.dictionaryValue()->remove("_inEarState");
    withoutSets.dictionaryValue()->remove("_inCaseState");
    const auto decoded = Coding::fromValue<Device>(withoutSets);
    EXPECT_FALSE(decoded._inEarState.has_value());
    // The accessor turns an absent set into an empty one, but equality compares the stored
    // optionals. The decoded device therefore differs from the original although both report no
    // buds in the ear.
    EXPECT_TRUE(decoded.inEarState().empty());
    EXPECT_NE(decoded, device);
}

TEST(Device, DecodingFailures) {
    const Value stored = fixture("device.json");
    // Each call copies the stored record first, so a member removed for one case is back for the
    // next.
    const auto without = [&](const char* key) {
        Value value = stored;
        value.dictionaryValue()->remove(key);
        return value;
    };
    const auto with = [&](const char* key, Value member) {
        Value value = stored;
        value.dictionaryValue()->set(key, std::move(member));
        return value;
    };
    expectDecodingFails(without("rssiCeiling"), DecodingError::Kind::keyNotFound);
    expectDecodingFails(without("updatedAt"), DecodingError::Kind::keyNotFound);
    // The number has the right type but matches no case, which counts as corrupted data; a value
    // of the wrong type, such as "yes" for isPaired, is a type mismatch.
    expectDecodingFails(with("audioState", 4), DecodingError::Kind::dataCorrupted);
    expectDecodingFails(with("kind", 5), DecodingError::Kind::dataCorrupted);
    // One element without a matching case is enough to refuse the whole set.
    expectDecodingFails(with("_inEarState", ValueJSON::read("[2]")), DecodingError::Kind::dataCorrupted);
    expectDecodingFails(with("distance", 15), DecodingError::Kind::dataCorrupted);
    expectDecodingFails(with("isPaired", "yes"), DecodingError::Kind::typeMismatch);
    // The source is an object keyed by its case name, and two known cases at once are ambiguous. A
    // known case without its associated value fails differently, with keyNotFound.
    expectDecodingFails(with("source", ValueJSON::read(R"({"local": {}, "cloud": {"hostID": "a"}})")),
                        DecodingError::Kind::typeMismatch);
    expectDecodingFails(with("source", ValueJSON::read(R"({"nearbyHost": {}})")), DecodingError::Kind::keyNotFound);
    EXPECT_FALSE(Coding::fromValue<Device>(without("hostSpecificID")).hostSpecificID.has_value());
    // Keys that name no known case are passed over, so "local" remains the single match and
    // decoding succeeds.
    EXPECT_EQ(Coding::fromValue<Device>(with("source", ValueJSON::read(R"({"local": {}, "other": 1})"))).source,
              DeviceSource::local());
}

TEST(Device, BatteryLevelThatIsNotANumberIsRejected) {
    // A binary property list can carry NaN; such a device would not equal itself.
    Value value = fixture("device.json");
    // This is a copy, so the edited array has to be put back into the record before writing.
    Value batteries = value["batteries"];
    (*batteries.arrayValue())[0].dictionaryValue()->set("level", std::nan(""));
    value.dictionaryValue()->set("batteries", batteries);
    const Data bytes = ValuePropertyList::write(value, PropertyListFormat::binary);
    try {
        (void)Coding::fromPropertyList<Device>(bytes);
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        // The path runs from the outermost key inwards, and array positions appear as "Index n"
        // counted from zero.
        EXPECT_EQ(error.codingPath(), (Coding::CodingPath{"batteries", "Index 0", "level"}));
    }
}

TEST(Device, DebugNames) {
    const auto device = minimalDevice();
    // The text is the id followed by the model in parentheses; brand and marketing name are not
    // used.
    EXPECT_EQ(device.debugName(), "A1 (M2)");
    EXPECT_EQ(device.quotedDebugName(), "\"A1 (M2)\"");
    // An empty host leaves the prefix with its trailing space.
    EXPECT_EQ(DeviceSource::nearbyHost("").description(), "remote: ");
    EXPECT_EQ(DeviceSource::cloud("x").description(), "cloud: x");
    // The case counts as well as the host, so equal host names do not make two sources equal.
    EXPECT_NE(DeviceSource::nearbyHost("A"), DeviceSource::cloud("A"));
}
