/*
 * Checks the rules that decide which telemetry values may be sent, without a manager or a store.
 * The user's class goes into generatePayload, which denies the whole signal below its minimum
 * class, then drops the values that need a higher class, and denies an empty rest unless the
 * signal allows one. Whether a process may send a signal is a separate question, answered from the
 * roles given to the consent signals. The class tests come first because the filter depends on
 * their order and stored form.
 */
#include "WexFoundation/Telemetry/AnalyticsTelemetrySignals.hpp"
#include "WexFoundation/Telemetry/TelemetryDeviceSignals.hpp"
#include "WexFoundation/Telemetry/TelemetryDeviceValues.hpp"
#include "WexFoundation/Telemetry/TelemetryPayloadResult.hpp"
#include "WexFoundation/Telemetry/TelemetryPrivacyClass.hpp"

#include "WexBase/Value.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

using namespace WexFoundation;

namespace {

using PC = TelemetryPrivacyClass;
using Reason = TelemetryPayloadResult::DeniedReason;

ProcessRoles privacyTestRoles(bool settingsApp) {
    ProcessRoles roles;
    roles.wexloSettingsApp = settingsApp;
    return roles;
}

// A device signal carrying all five device values.
TelemetryDeviceAddedSignal privacyTestDeviceSignal() {
    // The five values lie on both sides of a class boundary: the model drops out at classC, the
    // other four at classD.
    TelemetryDeviceAddedSignal signal;
    signal.insert({std::make_shared<TelemetryDeviceKindValue>("headset"),
                   std::make_shared<TelemetryDeviceModelValue>("Device8,1"),
                   std::make_shared<TelemetryDeviceProductIDValue>("8194"),
                   std::make_shared<TelemetryDeviceVendorValue>("Acme"),
                   std::make_shared<TelemetryDeviceCategoryValue>("Headphone")});
    return signal;
}

// Refuses an empty payload until a test sets allowsEmpty, so the same object can show both
// outcomes. Filtering and the storage of values come from the base class.
class StrictSignal final : public TrustedTelemetrySignal {
public:
    std::string name() const override { return "Strict"; }
    bool allowsEmptyPayload() const override { return allowsEmpty; }
    bool allowsEmpty = false;
};

} // namespace

TEST(TelemetryPrivacyClass, OrderRunsAgainstTheRawValues) {
    // The widest consent is the greatest class though its raw value is the smallest: classA is 0
    // and classB is 1, yet classA > classB. Comparing raw values directly would turn every privacy
    // check around.
    EXPECT_GT(PC::classA, PC::classB);
    EXPECT_LT(PC::classE, PC::classD);
    EXPECT_LE(PC::classC, PC::classC);
    EXPECT_GE(PC::classC, PC::classD);
    EXPECT_FALSE(PC::classE > PC::classA);
    EXPECT_EQ(std::max(PC::classC, PC::classA), PC::classA);

    std::vector<PC> classes{PC::classC, PC::classA, PC::classE, PC::classB, PC::classD};
    std::sort(classes.begin(), classes.end());
    EXPECT_EQ(classes, (std::vector<PC>{PC::classE, PC::classD, PC::classC, PC::classB, PC::classA}));
    // std::ranges::greater demands a full set of consistent comparisons, so this line also fails
    // to compile if one of the operators is missing.
    std::ranges::sort(classes, std::ranges::greater{});
    EXPECT_EQ(classes.front(), PC::classA);

    EXPECT_EQ(description(PC::classE), "classE");
    EXPECT_EQ(rawValue(PC::classA), 0);
    EXPECT_EQ(fromRawValue<PC>(4), PC::classE);
    // 5 is the first number past classE. It gives no class instead of being clamped to the nearest
    // one.
    EXPECT_EQ(fromRawValue<PC>(5), std::nullopt);
}

TEST(TelemetryPrivacyClass, IsStoredAsItsRawValueAndReadsOnlyIntegersZeroToFour) {
    using Stored = SettingsKeyValue<PC>;
    EXPECT_EQ(Stored::representation(PC::classC), WexBase::Value(2));
    const struct {
        WexBase::Value stored;
        std::optional<PC> expected;
    } cases[] = {
        {WexBase::Value(4), PC::classE}, {WexBase::Value(0), PC::classA}, {WexBase::Value(5), std::nullopt},
        {WexBase::Value(-1), std::nullopt}, {WexBase::Value("4"), std::nullopt}, {WexBase::Value(4.0), std::nullopt},
        {WexBase::Value(true), std::nullopt}, {WexBase::Value(), std::nullopt},
    };
    // The type counts as well as the range. 4.0, "4" and true could all be converted into 0 to 4,
    // but reading true as 1 would give classB, a consent that nobody chose.
    for (const auto& testCase : cases) {
        EXPECT_EQ(Stored::read(testCase.stored), testCase.expected) << testCase.stored;
    }
}

TEST(TelemetryPayloadResult, DescriptionsEqualityAndHash) {
    const auto deniedE = TelemetryPayloadResult::denied(Reason::privacyClass(PC::classE));
    EXPECT_EQ(deniedE.description(), "denied by user privacy class classE");
    EXPECT_EQ(TelemetryPayloadResult::denied(Reason::empty()).description(), "denied by empty values");
    EXPECT_EQ(TelemetryPayloadResult::allowed({{"a", "1"}}).description(), "allowed");
    EXPECT_EQ(deniedE.payload(), std::nullopt);
    // An allowed result with nothing in it still has a payload, an empty one, while a denied
    // result has none. Callers can tell the two apart by the optional.
    EXPECT_EQ(TelemetryPayloadResult::allowed({}).payload(), TelemetryPayload{});

    // Neighbours differ in one respect each: the denied class, the reason, allowed or denied, an
    // empty payload, or just the value under the same key.
    const std::vector<TelemetryPayloadResult> distinct{
        deniedE,
        TelemetryPayloadResult::denied(Reason::privacyClass(PC::classD)),
        TelemetryPayloadResult::denied(Reason::empty()),
        TelemetryPayloadResult::allowed({}),
        TelemetryPayloadResult::allowed({{"a", "1"}}),
        TelemetryPayloadResult::allowed({{"a", "2"}}),
    };
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        // Compares all 36 ordered pairs, so equality is checked in both directions and for each
        // result against itself.
        for (std::size_t j = 0; j < distinct.size(); ++j) EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << "," << j;
    }
    const std::unordered_set<TelemetryPayloadResult> set(distinct.begin(), distinct.end());
    EXPECT_EQ(set.size(), distinct.size());
    // Equal results built separately need equal hashes, or an unordered set would store the same
    // result twice.
    EXPECT_EQ(std::hash<TelemetryPayloadResult>{}(TelemetryPayloadResult::allowed({{"a", "1"}})),
              std::hash<TelemetryPayloadResult>{}(distinct[4]));
}

// Which values pass at each user class, signal by signal.
TEST(TrustedTelemetrySignal, PayloadTableByUserClass) {
    const TelemetryPayload allDevice{
        {"kind", "headset"}, {"model", "Device8,1"}, {"productID", "8194"}, {"vendor", "Acme"}, {"category", "Headphone"}};
    TelemetryPayload withoutModel = allDevice;
    withoutModel.erase("model");
    const auto allowed = [](TelemetryPayload payload) { return TelemetryPayloadResult::allowed(std::move(payload)); };
    // The denial names the user's class, not the one the signal needs: at classE the device signal
    // reports classE although its minimum is classD.
    const auto deniedFor = [](PC userClass) { return TelemetryPayloadResult::denied(Reason::privacyClass(userClass)); };

    // At classC the device signal loses its model, and the opt-in loses "optin", which needs
    // classB, but is still allowed with an empty payload. At classE both fall below their minimum
    // and are denied. The opt-out keeps its value in each row, so it passes even for a user who
    // allows nothing else.
    const struct {
        PC user;
        TelemetryPayloadResult device, optIn, optOut;
    } table[] = {
        {PC::classA, allowed(allDevice), allowed({{"optin", "1"}}), allowed({{"optout", "1"}})},
        {PC::classB, allowed(allDevice), allowed({{"optin", "1"}}), allowed({{"optout", "1"}})},
        {PC::classC, allowed(withoutModel), allowed({}), allowed({{"optout", "1"}})},
        {PC::classD, allowed({}), allowed({}), allowed({{"optout", "1"}})},
        {PC::classE, deniedFor(PC::classE), deniedFor(PC::classE), allowed({{"optout", "1"}})},
    };
    const auto device = privacyTestDeviceSignal();
    TelemetryExistingDeviceSignal existing;
    // Both device signals hold the same values, so one expected column serves for the two of them.
    existing.setValues(device.values());
    const AnalyticsOptInTelemetrySignal optIn(privacyTestRoles(true));
    const AnalyticsOptOutTelemetrySignal optOut(privacyTestRoles(true));
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(description(row.user)));
        EXPECT_EQ(device.generatePayload(row.user), row.device);
        EXPECT_EQ(existing.generatePayload(row.user), row.device);
        EXPECT_EQ(optIn.generatePayload(row.user), row.optIn);
        EXPECT_EQ(optOut.generatePayload(row.user), row.optOut);
    }
}

TEST(TrustedTelemetrySignal, NamesClassesAndProcessRules) {
    const AnalyticsOptInTelemetrySignal optIn(privacyTestRoles(true));
    const AnalyticsOptOutTelemetrySignal optOut(privacyTestRoles(true));
    EXPECT_EQ(privacyTestDeviceSignal().name(), "Device Added");
    EXPECT_EQ(TelemetryExistingDeviceSignal().name(), "Existing Device");
    EXPECT_EQ(optIn.name(), "Analytics Opt In");
    EXPECT_EQ(optOut.name(), "Analytics Opt Out");
    // These minimums explain the classE row of the payload table: a signal is denied when the
    // user's class is lower than its minimum.
    EXPECT_EQ(privacyTestDeviceSignal().minimumPrivacyClass(), PC::classD);
    EXPECT_EQ(optIn.minimumPrivacyClass(), PC::classD);
    EXPECT_EQ(optOut.minimumPrivacyClass(), PC::classE);
    EXPECT_TRUE(privacyTestDeviceSignal().isAllowedFromCurrentProcess());
    EXPECT_TRUE(optIn.isAllowedFromCurrentProcess());
    EXPECT_TRUE(optOut.isAllowedFromCurrentProcess());
    // The consent signals pass only in the settings application.
    EXPECT_FALSE(AnalyticsOptInTelemetrySignal(privacyTestRoles(false)).isAllowedFromCurrentProcess());
    EXPECT_FALSE(AnalyticsOptOutTelemetrySignal(privacyTestRoles(false)).isAllowedFromCurrentProcess());
}

TEST(TrustedTelemetrySignal, InsertKeepsTheLaterValueOfAKeyAndEmptyPayloadsFollowTheSignal) {
    StrictSignal signal;
    // Both values have the key "model", so the second replaces the first and one value remains.
    signal.insert({std::make_shared<TelemetryDeviceModelValue>("first"), std::make_shared<TelemetryDeviceModelValue>("second")});
    ASSERT_EQ(signal.values().size(), 1u);
    EXPECT_EQ(signal.generatePayload(PC::classA), TelemetryPayloadResult::allowed({{"model", "second"}}));
    // Inserting a single value follows the same rule as inserting a list: it replaces "second".
    signal.insert(std::make_shared<TelemetryDeviceModelValue>("third"));
    EXPECT_EQ(signal.generatePayload(PC::classB).payload(), (TelemetryPayload{{"model", "third"}}));

    // classC drops the model: nothing is left.
    EXPECT_EQ(signal.generatePayload(PC::classC), TelemetryPayloadResult::denied(Reason::empty()));
    // Values and class stay as they were; the signal's own rule alone turns the denial into an
    // allowed, empty payload.
    signal.allowsEmpty = true;
    EXPECT_EQ(signal.generatePayload(PC::classC), TelemetryPayloadResult::allowed({}));
}
