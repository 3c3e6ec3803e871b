// The smart charging case record: keyed form, change detection and log text.

#include "WexFoundation/Coding/tests/DecodingFailure.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/BatteryPercentage.hpp"
#include "WexFoundation/Device/SmartChargingCase.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using WexBase::PropertyListFormat;

using namespace WexFoundation;
using Coding::DecodingError;

namespace {

// The parse result is dereferenced while the program starts, before a test runs, so the text must
// be a valid UUID.
const UUID caseID = *UUID::fromString("0A1B2C3D-0000-4000-8000-000000000001");

// Must match kSmartChargingCaseJSON member for member. Both bud batteries are left absent, and 255
// is the largest state accepted, as the failing 256 below shows.
SmartChargingCase sampleSmartCase() {
    return SmartChargingCase{
        .id = caseID,
        .state = 255,
        .lidClosed = false,
        .battery = Battery(Battery::Position::chargingCase, 0.8, true),
        .rssi = -60,
        .properties = {.productID = 1234, .headsetProductID = 8194, .marketingName = "Case", .hasUWB = true},
    };
}

// Holds three oddities that decoding must accept: a null primary battery, no secondary battery key
// and an unknown key. The failure cases replace pieces of this text, so its spacing matters.
constexpr const char* kSmartChargingCaseJSON = R"({
    "id": "0A1B2C3D-0000-4000-8000-000000000001",
    "state": 255,
    "lidClosed": false,
    "battery": {"position": 1, "level": 0.8, "chargeState": 1},
    "primaryBudBattery": null,
    "rssi": -60,
    "properties": {"productID": 1234, "headsetProductID": 8194, "marketingName": "Case", "hasUWB": true},
    "unknownKey": 1
})";

} // namespace

TEST(SmartChargingCase, KeyedForm) {
    const auto decoded = Coding::fromJSON<SmartChargingCase>(std::string_view(kSmartChargingCaseJSON));
    EXPECT_EQ(decoded, sampleSmartCase());
    // Absent batteries write no key at all.
    const auto encoded = Coding::toValue(decoded);
    // The null battery and the unknown key from the input are both gone, and the rest keeps its
    // order.
    EXPECT_EQ(encoded.dictionaryValue()->keys(),
              (std::vector<std::string>{"id", "state", "lidClosed", "battery", "rssi", "properties"}));
    EXPECT_EQ(Coding::fromPropertyList<SmartChargingCase>(Coding::toPropertyList(decoded, PropertyListFormat::binary)),
              decoded);

    using Kind = DecodingError::Kind;
    // Each entry replaces one fragment of the JSON and names the resulting error. An empty
    // replacement removes the member together with its comma, which keeps the text valid JSON.
    const struct {
        const char* from;
        const char* to;
        Kind kind;
    } failures[] = {
        {R"("rssi": -60,)", "", Kind::keyNotFound},
        {R"("state": 255)", R"("state": 256)", Kind::dataCorrupted},
        {R"("state": 255)", R"("state": null)", Kind::valueNotFound},
        {R"("lidClosed": false)", R"("lidClosed": "no")", Kind::typeMismatch},
        {R"("hasUWB": true)", R"("hasUWB": 1)", Kind::typeMismatch},
    };
    for (const auto& failure : failures) {
        std::string json = kSmartChargingCaseJSON;
        // A fragment that is not in the text makes find return npos, and replace then throws
        // std::out_of_range, so a mistyped entry cannot pass unnoticed.
        json.replace(json.find(failure.from), std::string_view(failure.from).size(), failure.to);
        const auto error = decodingFailure<SmartChargingCase>(json);
        // Stops the test if decoding succeeded, because the next line dereferences the result.
        ASSERT_TRUE(error) << json;
        EXPECT_EQ(error->kind(), failure.kind) << json;
    }
}

TEST(SmartChargingCase, EqualityCoversEveryFieldButChangesOnlyStateLidAndBatteries) {
    const auto previous = sampleSmartCase();
    // With no earlier record to compare with, the change counts as meaningful.
    EXPECT_TRUE(previous.hasMeaningfulChange(std::nullopt));
    EXPECT_FALSE(previous.hasMeaningfulChange(previous));

    // These edits make the records unequal but must not be reported as changes: signal strength,
    // identity and properties.
    const std::function<void(SmartChargingCase&)> ignored[] = {
        [](SmartChargingCase& c) { c.rssi = -30; },
        [](SmartChargingCase& c) { c.id = *UUID::fromString("00000000-0000-4000-8000-000000000002"); },
        [](SmartChargingCase& c) { c.properties.marketingName = "Other"; },
    };
    for (const auto& change : ignored) {
        auto next = previous;
        change(next);
        EXPECT_NE(next, previous);
        EXPECT_FALSE(next.hasMeaningfulChange(previous));
    }

    // Each edit alone must count as a change, whether a battery appears, disappears or only
    // switches its charge state.
    const std::function<void(SmartChargingCase&)> meaningful[] = {
        [](SmartChargingCase& c) { c.state = 1; },
        [](SmartChargingCase& c) { c.lidClosed = true; },
        [](SmartChargingCase& c) { c.battery.reset(); },
        [](SmartChargingCase& c) { c.primaryBudBattery = Battery(Battery::Position::leftBud, 0.5, false); },
        [](SmartChargingCase& c) { c.secondaryBudBattery = Battery(Battery::Position::rightBud, 0.5, false); },
        // Same level, another charge state: the whole battery counts.
        [](SmartChargingCase& c) { c.battery->chargeState = Battery::ChargeState::powerAdapter; },
    };
    for (const auto& change : meaningful) {
        auto next = previous;
        change(next);
        EXPECT_TRUE(next.hasMeaningfulChange(previous));
        // The answer must not depend on which record is the older one.
        EXPECT_TRUE(previous.hasMeaningfulChange(next));
    }

    auto same = previous;
    EXPECT_EQ(std::hash<SmartChargingCase>{}(same), std::hash<SmartChargingCase>{}(previous));
}

TEST(SmartChargingCase, BudsInside) {
    auto smart = sampleSmartCase();
    EXPECT_FALSE(smart.hasBudsInside());
    // One bud battery is enough, and the secondary one alone will do.
    smart.secondaryBudBattery = Battery(Battery::Position::rightBud, 0.1, false);
    EXPECT_TRUE(smart.hasBudsInside());
}

TEST(SmartChargingCase, Description) {
    auto smart = sampleSmartCase();
    // The number after the comma is the product ID, and the last group is the first eight digits
    // of the UUID. An absent battery prints as a question mark.
    EXPECT_EQ(smart.description(), "Device1,1234 Bc: 80% (charging) Bp: ? Bs: ? Lc: N (Case) (0A1B2C3D)");

    smart.lidClosed = true;
    smart.battery.reset();
    // 0.29 * 100 is slightly below 29 in binary floating point, so truncation prints 28%.
    smart.primaryBudBattery = Battery(Battery::Position::leftBud, 0.29, false);
    smart.secondaryBudBattery = Battery(Battery::Position::rightBud, 1.0, Battery::ChargeState::smartChargingEngaged);
    EXPECT_EQ(smart.description(), "Device1,1234 Bc: ? Bp: 28% Bs: 100% (charging) Lc: Y (Case) (0A1B2C3D)");

    // A level whose percentage no integer holds prints as unknown instead of
    // reaching an undefined conversion.
    smart.primaryBudBattery = Battery(Battery::Position::leftBud, 1e300, false);
    // -1e18 * 100 is -1e20, below the 64-bit minimum of about -9.2e18. The charging mark
    // disappears along with the percentage.
    smart.secondaryBudBattery = Battery(Battery::Position::rightBud, -1e18, true);
    EXPECT_EQ(smart.description(), "Device1,1234 Bc: ? Bp: ? Bs: ? Lc: Y (Case) (0A1B2C3D)");
}

TEST(BatteryPercentage, TruncatesAndRefusesWhatNoIntegerHolds) {
    struct Case {
        double level;
        std::optional<std::int64_t> percent;
    };
    // Truncation goes towards zero: -0.015 gives -1.5 and then -1. 1e17 becomes 1e19, above the
    // 64-bit maximum of about 9.2e18, so there is no result, as with NaN and the infinities.
    const Case cases[] = {
        {0.5, 50},
        {0.29, 28},
        {1.0, 100},
        {-0.015, -1},
        {1e17, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(truncatedBatteryPercentage(c.level), c.percent) << c.level;
}
