/*
 * Checks how the details of a detector trigger are reduced to short texts, mostly bands, and
 * gathered into a telemetry signal. Each number or side becomes a value with a key, a text and a
 * privacy class; the signal collects six of them by key and hands out a payload only for a privacy
 * class that permits it.
 */
#include "WexCore/Discovery/PentoTelemetryValue.hpp"
#include "WexCore/Discovery/PentoTriggeredSignal.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using PentoValue = WexCore::PentoTelemetryValue;
using PentoBud = WexCore::ZorPodsCaseEngagementDetector::Bud;
using PentoPrivacy = WexFoundation::TelemetryPrivacyClass;

// A lower edge belongs to its band and an upper edge to the next one: 19.9 s is "under20s", 20 s
// is "20-29s". Battery levels go by tens, so 57 gives "50-59", and anything from 100 up, even 255,
// gives "100". The product number passes through unbanded, and the version takes no input.
TEST(PentoTelemetryValue, BandsAtTheirEdges) {
    struct Band {
        // One type holds every kind of value, which lets a single table cover them all.
        PentoValue::Case value;
        std::string text;
    };
    const std::vector<Band> bands = {
        {PentoValue::BatteryRange{0}, "0-9"},
        {PentoValue::BatteryRange{9}, "0-9"},
        {PentoValue::BatteryRange{10}, "10-19"},
        {PentoValue::BatteryRange{57}, "50-59"},
        {PentoValue::BatteryRange{99}, "90-99"},
        {PentoValue::BatteryRange{100}, "100"},
        {PentoValue::BatteryRange{255}, "100"},
        {PentoValue::ConfirmationDuration{0}, "under20s"},
        {PentoValue::ConfirmationDuration{19.9}, "under20s"},
        {PentoValue::ConfirmationDuration{20}, "20-29s"},
        {PentoValue::ConfirmationDuration{29.99}, "20-29s"},
        {PentoValue::ConfirmationDuration{30}, "30-59s"},
        {PentoValue::ConfirmationDuration{59.9}, "30-59s"},
        {PentoValue::ConfirmationDuration{60}, "60sOrMore"},
        {PentoValue::ObservationCount{4}, "under5"},
        {PentoValue::ObservationCount{5}, "5-19"},
        {PentoValue::ObservationCount{19}, "5-19"},
        {PentoValue::ObservationCount{20}, "20-99"},
        {PentoValue::ObservationCount{99}, "20-99"},
        {PentoValue::ObservationCount{100}, "100OrMore"},
        {PentoValue::ProductID{8206}, "8206"},
        {PentoValue::ProductID{65535}, "65535"},
        {PentoValue::Side{PentoBud::left}, "L"},
        {PentoValue::Side{PentoBud::right}, "R"},
        {PentoValue::HeuristicVersion{}, "1"},
    };
    for (const auto& band : bands) {
        const PentoValue value(band.value);
        EXPECT_EQ(value.value(), band.text) << value.key() << " " << band.text;
        // The class is the same for every row, the exact product number included.
        EXPECT_EQ(value.privacyClass(), PentoPrivacy::classB) << value.key();
    }
}

// A right-bud trigger of product 8206 at 57 %, alone from 100 s, confirmed
// at 125.5 s after 7 observations.
TEST(PentoTriggeredSignal, ATriggerBecomesSixBandedValues) {
    // 125.5 - 100.0 is 25.5 s alone, hence "20-29s" in the payload below; 57 % falls in "50-59"
    // and 7 observations in "5-19".
    const WexCore::ZorPodsCaseEngagementDetector::Trigger trigger{.bud = PentoBud::right,
                                                                  .productID = 8206,
                                                                  .batteryPercentage = 57,
                                                                  .firstObservedAloneAt = 100.0,
                                                                  .detectedAt = 125.5,
                                                                  .observationCount = 7};
    const auto signal = WexCore::makePentoTelemetryParameters(trigger);

    const WexFoundation::TelemetryPayload expected = {
        {"productID", "8206"},
        {"side", "R"},
        {"batteryRange", "50-59"},
        {"confirmationDuration", "20-29s"},
        {"observationCount", "5-19"},
        {"heuristicVersion", "1"},
    };
    ASSERT_EQ(signal.values().size(), 6U);
    // Each value is filed under the key it reports itself, so the two cannot drift apart.
    for (const auto& [key, value] : signal.values()) EXPECT_EQ(value->key(), key);
    // Classes A and B both yield the full payload and class C is refused, in line with the
    // signal's minimum class of B.
    EXPECT_EQ(signal.generatePayload(PentoPrivacy::classB), WexFoundation::TelemetryPayloadResult::allowed(expected));
    EXPECT_EQ(signal.generatePayload(PentoPrivacy::classA).payload(), expected);
    EXPECT_FALSE(signal.generatePayload(PentoPrivacy::classC).isAllowed());

    EXPECT_EQ(signal.name(), "Pento Triggered");
    EXPECT_EQ(signal.minimumPrivacyClass(), PentoPrivacy::classB);
    EXPECT_TRUE(signal.allowsEmptyPayload());
    // Only the helper application sends it; the test program is not the helper.
    EXPECT_FALSE(WexFoundation::isRunningInWexloHelper());
    EXPECT_FALSE(signal.isAllowedFromCurrentProcess());

    // The far ends of the bands: the times are left at their defaults and give the shortest
    // duration, while 255 and 1000 fall in the open top bands.
    const auto left = WexCore::makePentoTelemetryParameters(
        {.bud = PentoBud::left, .productID = 1, .batteryPercentage = 255, .observationCount = 1000});
    EXPECT_EQ(left.generatePayload(PentoPrivacy::classB).payload(),
              (WexFoundation::TelemetryPayload{{"productID", "1"},
                                               {"side", "L"},
                                               {"batteryRange", "100"},
                                               {"confirmationDuration", "under20s"},
                                               {"observationCount", "100OrMore"},
                                               {"heuristicVersion", "1"}}));
}
