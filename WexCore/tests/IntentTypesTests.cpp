// The generated intent types: enumeration ranges, responses, object keyed
// forms and resolution results.

#include "WexCore/Intents/IntentClasses.hpp"
#include "WexCore/Intents/IntentResolutionResults.hpp"
#include "WexCore/Intents/Intents.hpp"
#include "platform/intents/IntentsError.hpp"

#include "WexBase/ValuePropertyList.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace WexCore;
using platform::intents::INResolutionResult;
using platform::intents::IntentsError;
using platform::intents::UserActivity;
using WexBase::Value;

// Every enumeration the table generates, with its case count and a probe of
// fromRawValue().
struct EnumerationProbe {
    std::string name;
    std::size_t count;
    std::function<bool(std::int64_t)> accepts;
};

template <class E>
EnumerationProbe enumerationProbe() {
    return {std::string(WexFoundation::enumTypeName<E>()), std::size(WexFoundation::EnumTraits<E>::cases),
            [](std::int64_t raw) { return WexFoundation::fromRawValue<E>(raw).has_value(); }};
}

std::vector<EnumerationProbe> everyEnumeration() {
#define WEX_TEST_ENUMERATION(Name, CASES) enumerationProbe<Name>(),
#define WEX_TEST_CODES(N, PARAMETERS, RESPONSE, CODES, TEMPLATES, RESOLUTIONS, OPTIONS) enumerationProbe<N##IntentResponseCode>(),
    return {WEX_INTENT_PARAMETER_ENUMERATIONS(WEX_TEST_ENUMERATION) WEX_INTENT_UNSUPPORTED_REASONS(WEX_TEST_ENUMERATION)
                WEX_INTENTS(WEX_TEST_CODES)};
#undef WEX_TEST_CODES
#undef WEX_TEST_ENUMERATION
}

TEST(IntentEnumerations, AcceptExactlyTheirRawValues) {
    // What each enumeration must accept: parameter enumerations 0 to count - 1,
    // unsupported reasons 1 only, response codes 0 to 6 and their own from 100.
    const std::map<std::string, std::size_t> parameterCounts = {
        {"IntentBatteryPosition", 5},      {"IntentBatteryState", 5},     {"IntentConnectionFilter", 3},
        {"IntentDeviceAudioState", 4},     {"IntentDeviceBudState", 3},   {"IntentDeviceKind", 5},
        {"IntentDisconnectTarget", 3},     {"IntentDisplayFeature", 5},   {"IntentFailureMode", 3},
        {"IntentHeadsetListeningMode", 5}, {"IntentHeadsetMicState", 3},  {"IntentHeadsetStateProperty", 10},
        {"IntentNearbyFilter", 3},         {"IntentSpatialAudioMode", 3}, {"IntentToggleAction", 3},
    };
    const std::map<std::string, std::size_t> ownCodes = {
        {"ConnectBluetoothDeviceIntentResponseCode", 4},
        {"DisconnectBluetoothDeviceIntentResponseCode", 4},
        {"DisconnectHeadsetIntentResponseCode", 2},
        {"GetDeviceBatteryIntentResponseCode", 2},
    };
    const auto enumerations = everyEnumeration();
    EXPECT_EQ(enumerations.size(), 15u + 2u + 20u);
    for (const auto& enumeration : enumerations) {
        SCOPED_TRACE(enumeration.name);
        std::function<bool(std::int64_t)> expected;
        std::size_t count = 0;
        if (const auto found = parameterCounts.find(enumeration.name); found != parameterCounts.end()) {
            count = found->second;
            expected = [count](std::int64_t raw) { return raw >= 0 && raw < std::int64_t(count); };
        } else if (enumeration.name.ends_with("UnsupportedReason")) {
            count = 1;
            expected = [](std::int64_t raw) { return raw == 1; };
        } else {
            ASSERT_TRUE(enumeration.name.ends_with("IntentResponseCode"));
            const auto own = ownCodes.contains(enumeration.name) ? ownCodes.at(enumeration.name) : 0;
            count = 7 + own;
            expected = [own](std::int64_t raw) {
                return (raw >= 0 && raw <= 6) || (raw >= 100 && raw < 100 + std::int64_t(own));
            };
        }
        EXPECT_EQ(enumeration.count, count);
        for (std::int64_t raw = -1; raw <= 105; ++raw)
            EXPECT_EQ(enumeration.accepts(raw), expected(raw)) << raw;
    }
    EXPECT_EQ(WexFoundation::fromRawValue<DisconnectHeadsetIntentResponseCode>(100),
              DisconnectHeadsetIntentResponseCode::notFound);
    EXPECT_EQ(WexFoundation::fromRawValue<DisconnectHeadsetIntentResponseCode>(101),
              DisconnectHeadsetIntentResponseCode::notConnected);
}

TEST(IntentResponses, StartAtCodeZeroAndKeepWhateverCodeIsSet) {
    const DisconnectHeadsetIntentResponse plain;
    EXPECT_EQ(plain.rawCode(), 0);
    EXPECT_FALSE(plain.userActivity());

    const GetTrueToneStateIntentResponse succeeded(GetTrueToneStateIntentResponseCode::success, std::nullopt);
    EXPECT_EQ(succeeded.code(), GetTrueToneStateIntentResponseCode::success);
    EXPECT_FALSE(succeeded.userActivity());

    const UserActivity activity{"org.wexlo.showDevice", {{"id", "A1"}}};
    const GetDeviceBatteryIntentResponse continued(GetDeviceBatteryIntentResponseCode::continueInApp, activity);
    EXPECT_EQ(continued.rawCode(), 2);
    EXPECT_EQ(continued.userActivity(), activity);

    DisconnectHeadsetIntentResponse any;
    any.setCode(DisconnectHeadsetIntentResponseCode{42});
    EXPECT_EQ(any.rawCode(), 42);
    EXPECT_EQ(any.code(), DisconnectHeadsetIntentResponseCode{42});
}

TEST(IntentResponses, TemplateConstructorsSetTheirCodeAndProperty) {
    const auto device = std::make_shared<IntentDevice>("A1", "ZorPods", std::nullopt);
    const auto status = std::make_shared<IntentDeviceStatus>("A1", "ZorPods", std::nullopt);
    const auto spatial = std::make_shared<IntentSpatialAudioState>(std::nullopt, "Head tracked", std::nullopt);
    struct Case {
        const char* name;
        std::shared_ptr<platform::intents::INIntentResponse> response;
        std::int64_t code;
        const char* property;
    };
    const std::vector<Case> cases = {
        {"connect failure", ConnectHeadsetIntentResponse::failureIntentResponseWithHeadset(status), 5, "headset"},
        {"disconnect failure", DisconnectHeadsetIntentResponse::failureIntentResponseWithHeadset(device), 5, "headset"},
        {"not found", DisconnectHeadsetIntentResponse::notFoundIntentResponseWithHeadset(device), 100, "headset"},
        {"not connected", DisconnectHeadsetIntentResponse::notConnectedIntentResponseWithHeadset(device), 101,
         "headset"},
        {"brightness failure", GetDisplayBrightnessIntentResponse::failureIntentResponseWithBrightness("50 %"), 5,
         "brightness"},
        {"spatial success", GetSpatialAudioModeIntentResponse::successIntentResponseWithState(spatial), 4, "state"},
        {"spatial failure", GetSpatialAudioModeIntentResponse::failureIntentResponseWithState(spatial), 5, "state"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.response->rawCode(), entry.code);
        EXPECT_FALSE(entry.response->userActivity());
        EXPECT_TRUE(entry.response->hasProperty(entry.property));
    }
    EXPECT_EQ(DisconnectHeadsetIntentResponse::notConnectedIntentResponseWithHeadset(device)->headset(), device);
    EXPECT_EQ(GetDisplayBrightnessIntentResponse::failureIntentResponseWithBrightness("50 %")->brightness(), "50 %");
}

// ---- Keyed forms ---------------------------------------------------------------------

Value throughBinaryPropertyList(const Value& value) {
    return WexBase::ValuePropertyList::read(
        WexBase::ValuePropertyList::write(value, WexBase::PropertyListFormat::binary));
}

TEST(IntentObjectsCoding, NestedObjectsRoundTripAndAbsentPropertiesStayAbsent) {
    auto model = std::make_shared<IntentDeviceModel>("Device1,8228", "ZorPods Pro", "zor pods pro");
    model->setModelCode("A2084");
    auto device = std::make_shared<IntentDevice>("A1", "Kitchen ZorPods", std::nullopt);
    device->setKind(IntentDeviceKind::headset);
    device->setModel(model);
    auto left = std::make_shared<IntentBattery>("left", "Left", std::nullopt);
    left->setPosition(IntentBatteryPosition::leftBud);
    left->setLevel(0.75);
    auto status = std::make_shared<IntentDeviceStatus>("A1", "Kitchen ZorPods", std::nullopt);
    status->setIsConnectedToThisMac(true);
    status->setDevice(device);
    status->setBatteries(std::vector{left});
    status->setAudioState(IntentDeviceAudioState{77}); // raw values pass unchecked

    const auto decoded = platform::intents::INObject::decode<IntentDeviceStatus>(
        throughBinaryPropertyList(status->encode()), intentClasses());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->identifier(), "A1");
    EXPECT_EQ(decoded->displayString(), "Kitchen ZorPods");
    EXPECT_EQ(decoded->isConnectedToThisMac(), true);
    EXPECT_EQ(decoded->audioState(), IntentDeviceAudioState{77});
    ASSERT_TRUE(decoded->device() && decoded->device()->model());
    EXPECT_EQ(decoded->device()->kind(), IntentDeviceKind::headset);
    EXPECT_EQ(decoded->device()->model()->modelCode(), "A2084");
    EXPECT_EQ(decoded->device()->model()->pronunciationHint(), "zor pods pro");
    ASSERT_TRUE(decoded->batteries());
    ASSERT_EQ(decoded->batteries()->size(), 1u);
    EXPECT_EQ(decoded->batteries()->front()->level(), 0.75);
    EXPECT_EQ(decoded->batteries()->front()->position(), IntentBatteryPosition::leftBud);
    // Never set, so absent after the round trip too.
    EXPECT_FALSE(decoded->headsetState());
    EXPECT_FALSE(decoded->formattedBatteryLevel());
    EXPECT_FALSE(decoded->batteryLevel());
    EXPECT_FALSE(decoded->device()->address());
}

TEST(IntentObjectsCoding, AnObjectWithOnlyADisplayStringHasNothingElse) {
    const auto decoded = platform::intents::INObject::decode<IntentSpatialAudioState>(
        Value::Dictionary{{"class", "IntentSpatialAudioState"}, {"displayString", "Off"}}, intentClasses());
    EXPECT_EQ(decoded->displayString(), "Off");
    EXPECT_FALSE(decoded->identifier());
    EXPECT_FALSE(decoded->pronunciationHint());
    EXPECT_FALSE(decoded->spatialAudioAvailable());
    EXPECT_FALSE(decoded->codecName());
    EXPECT_FALSE(decoded->numberOfChannels());
    EXPECT_EQ(decoded->mode(), IntentSpatialAudioMode::off);
    EXPECT_TRUE(decoded->properties().empty());
}

TEST(IntentObjectsCoding, RefusesUnknownClassesWrongTypesAndMissingValues) {
    const auto form = [](Value::Dictionary properties, std::string className = "IntentDevice") {
        return Value(
            Value::Dictionary{{"class", className}, {"displayString", "D"}, {"properties", std::move(properties)}});
    };
    const auto modelForm = Value::Dictionary{{"class", "IntentDeviceModel"}, {"displayString", "M"}};
    struct Case {
        const char* name;
        Value form;
        IntentsError::Code code;
    };
    const std::vector<Case> cases = {
        {"unknown class", form({}, "NSDictionary"), IntentsError::Code::unknownClass},
        {"an intent where an object belongs", form({}, "GetTrueToneStateIntent"), IntentsError::Code::unknownClass},
        {"no class", Value::Dictionary{{"displayString", "D"}}, IntentsError::Code::missingValue},
        {"no display string", Value::Dictionary{{"class", "IntentDevice"}}, IntentsError::Code::missingValue},
        {"not a dictionary", Value("IntentDevice"), IntentsError::Code::wrongType},
        {"number as text", form({{"address", 12}}), IntentsError::Code::wrongType},
        {"text as raw value", form({{"kind", "headset"}}), IntentsError::Code::wrongType},
        {"nested object of another class",
         form({{"model", Value::Dictionary{{"class", "IntentBattery"}, {"displayString", "B"}}}}),
         IntentsError::Code::unknownClass},
        {"nested object that is no object", form({{"model", "Device1,8228"}}), IntentsError::Code::wrongType},
        {"list where an object belongs", form({{"model", Value::Array{modelForm}}}), IntentsError::Code::wrongType},
        {"flag as text", form({{"isConnectedToThisMac", "yes"}, {"device", form({})}}, "IntentDeviceStatus"),
         IntentsError::Code::wrongType},
        {"list element of another class", form({{"batteries", Value::Array{modelForm}}}, "IntentDeviceStatus"),
         IntentsError::Code::unknownClass},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        try {
            (void)platform::intents::INObject::decode(entry.form, intentClasses());
            ADD_FAILURE() << "decoded";
        } catch (const IntentsError& error) {
            EXPECT_EQ(error.code(), entry.code) << error.what();
        }
    }
}

TEST(IntentResponsesCoding, ADecodedResponseKeepsItsPropertiesAndActivityButStartsAtCodeZero) {
    const auto device = std::make_shared<IntentDevice>("A1", "ZorPods", std::nullopt);
    auto response = DisconnectHeadsetIntentResponse::notFoundIntentResponseWithHeadset(device);
    response->setUserActivity(UserActivity{"org.wexlo.devices", {{"id", "A1"}}});

    const auto decoded =
        platform::intents::INIntentResponse::decode(throughBinaryPropertyList(response->encode()), intentClasses());
    const auto typed = std::dynamic_pointer_cast<DisconnectHeadsetIntentResponse>(decoded);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->rawCode(), 0);
    EXPECT_EQ(typed->userActivity(), response->userActivity());
    ASSERT_TRUE(typed->headset());
    EXPECT_EQ(typed->headset()->identifier(), "A1");
}

TEST(IntentsCoding, AnIntentKeepsItsParametersAndIsRefusedWhereAResponseBelongs) {
    DisconnectHeadsetIntent intent;
    intent.setTarget(IntentDisconnectTarget::chosenHeadset);
    intent.setHeadset(std::make_shared<IntentDevice>("A1", "ZorPods", std::nullopt));
    const Value form = throughBinaryPropertyList(intent.encode());

    const auto decoded = std::dynamic_pointer_cast<DisconnectHeadsetIntent>(
        platform::intents::INIntent::decode(form, intentClasses()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->target(), IntentDisconnectTarget::chosenHeadset);
    EXPECT_EQ(decoded->headset()->identifier(), "A1");
    EXPECT_EQ(decoded->failureMode(), IntentFailureMode::unknown);
    EXPECT_THROW((void)platform::intents::INIntentResponse::decode(form, intentClasses()), IntentsError);
}

// ---- Resolution results -----------------------------------------------------------------

TEST(IntentResolutionResults, TypedConstructorsBuildTheClassTheyAreCalledOn) {
    const auto device = std::make_shared<IntentDevice>("A1", "ZorPods", std::nullopt);

    const GetDeviceStatusDeviceResolutionResult success =
        GetDeviceStatusDeviceResolutionResult::successWithResolvedIntentDevice(device);
    EXPECT_EQ(success.resultClass(), "GetDeviceStatusDeviceResolutionResult");
    EXPECT_EQ(success.kind(), INResolutionResult::Kind::success);
    EXPECT_EQ(success.object(), device);
    EXPECT_EQ(IntentDeviceResolutionResult::successWithResolvedIntentDevice(device).resultClass(),
              "IntentDeviceResolutionResult");

    const auto empty = IntentDeviceStatusResolutionResult::disambiguationWithIntentDeviceStatussToDisambiguate({});
    EXPECT_EQ(empty.kind(), INResolutionResult::Kind::disambiguation);
    EXPECT_TRUE(empty.objectsToDisambiguate().empty());

    const auto confirm = IntentDeviceResolutionResult::confirmationRequiredWithIntentDeviceToConfirm(nullptr);
    EXPECT_EQ(confirm.kind(), INResolutionResult::Kind::confirmationRequired);
    EXPECT_FALSE(confirm.object());

    const auto unsupported = GetDeviceBatteryBatteryResolutionResult::unsupportedForReason(
        GetDeviceBatteryBatteryUnsupportedReason::batteryNotAvailable);
    EXPECT_EQ(unsupported.resultClass(), "GetDeviceBatteryBatteryResolutionResult");
    EXPECT_EQ(unsupported.kind(), INResolutionResult::Kind::unsupported);
    EXPECT_EQ(unsupported.unsupportedReason(), 1);

    // Raw values outside the enumeration pass through.
    const auto outside =
        GetDeviceBatteryBatteryResolutionResult::successWithResolvedIntentBatteryPosition(IntentBatteryPosition{9});
    EXPECT_EQ(outside.resultClass(), "GetDeviceBatteryBatteryResolutionResult");
    EXPECT_EQ(outside.value(), 9);
    EXPECT_EQ(
        IntentToggleActionResolutionResult::confirmationRequiredWithIntentToggleActionToConfirm(IntentToggleAction{-3})
            .value(),
        -3);
}

} // namespace
