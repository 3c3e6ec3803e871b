// The generated handling protocols driven by the intents layer's driver.

#include "WexCore/Intents/IntentHandling.hpp"
#include "platform/intents/IntentDriver.hpp"
#include "platform/intents/IntentsError.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace WexCore;
using platform::intents::INObjectCollection;
using platform::intents::IntentDriver;
using platform::intents::IntentHandlerRegistry;
using platform::intents::IntentsError;

// Logs each call in a list owned by the test, so that the order of the driver's steps can be
// checked. The list is held by reference and must outlive the handler.
class BatteryIntentHandler : public GetDeviceBatteryIntentHandling {
public:
    explicit BatteryIntentHandler(std::vector<std::string>& steps) : steps_(steps) {}

    GetDeviceBatteryBatteryResolutionResult resolveBatteryForGetDeviceBattery(const Intent& intent) override {
        steps_.push_back("resolve battery");
        // An unknown position is refused with a reason, which ends the run before handling. Every
        // other position is accepted as it is.
        if (intent.battery() == IntentBatteryPosition::unknown) {
            return GetDeviceBatteryBatteryResolutionResult::unsupportedForReason(
                GetDeviceBatteryBatteryUnsupportedReason::batteryNotAvailable);
        }
        return GetDeviceBatteryBatteryResolutionResult::successWithResolvedIntentBatteryPosition(intent.battery());
    }
    std::shared_ptr<Response> handleGetDeviceBattery(const Intent& intent) override {
        steps_.push_back("handle");
        auto battery = std::make_shared<IntentBattery>(std::nullopt, "Left", std::nullopt);
        // The position is copied from the intent into the answer, so the test can see that
        // handling received the battery that was asked for.
        battery->setPosition(intent.battery());
        auto response = std::make_shared<Response>(Response::Code::success, std::nullopt);
        response->setBattery(battery);
        return response;
    }

private:
    std::vector<std::string>& steps_;
};

// Follows one run from start to end: the driver finds the handler through the registry, resolves
// the battery, and handles the intent only if that succeeded.
TEST(IntentHandling, ResolvesTheBatteryThenHandles) {
    auto registry = IntentHandlerRegistry::make();
    std::vector<std::string> steps;
    // A factory is registered, not a finished handler. It captures the steps by reference, so they
    // are declared before it and outlive it.
    auto registration = registerIntentHandler<GetDeviceBatteryIntentHandling>(
        *registry, [&steps] { return std::make_shared<BatteryIntentHandler>(steps); });
    const IntentDriver driver({registry});

    GetDeviceBatteryIntent intent;
    intent.setBattery(IntentBatteryPosition::leftBud);
    const auto run = driver.run(intent);
    EXPECT_EQ(steps, (std::vector<std::string>{"resolve battery", "handle"}));
    // Each entry pairs the parameter's name with its result. The size is asserted first because
    // the next lines index into the list.
    ASSERT_EQ(run.resolutions.size(), 1u);
    EXPECT_EQ(run.resolutions[0].first, "battery");
    EXPECT_EQ(run.resolutions[0].second.resultClass(), "GetDeviceBatteryBatteryResolutionResult");
    // The run returns the response under a general type, so it is cast back to the battery
    // response. A wrong type gives null, and the assertion then stops the test before the pointer
    // is used.
    const auto response = std::dynamic_pointer_cast<GetDeviceBatteryIntentResponse>(run.response);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->code(), GetDeviceBatteryIntentResponseCode::success);
    EXPECT_EQ(response->battery()->position(), IntentBatteryPosition::leftBud);

    // An unsupported battery stops the run before handling.
    steps.clear();
    // A new intent has no battery set and reads as unknown, the one value that the handler
    // refuses. The log shows that resolving ran and handling didn't.
    EXPECT_FALSE(driver.run(GetDeviceBatteryIntent()).response);
    EXPECT_EQ(steps, (std::vector<std::string>{"resolve battery"}));
}

// Overrides nothing but the handling step, and so shows what the driver does for an intent that
// has nothing to resolve or confirm.
class TrueToneIntentHandler : public GetTrueToneStateIntentHandling {
public:
    std::shared_ptr<Response> handleGetTrueToneState(const Intent&) override {
        auto response = std::make_shared<Response>(Response::Code::success, std::nullopt);
        response->setState("on");
        return response;
    }
};

// Confirms with the code it is given, offers two headsets and the second as default.
class DisconnectIntentHandler : public DisconnectHeadsetIntentHandling {
public:
    DisconnectIntentHandler(DisconnectHeadsetIntentResponseCode confirmation, std::vector<std::string>& steps)
        : confirmation_(confirmation), steps_(steps) {}

    // Returns the code chosen at construction, which lets a test decide whether the run may go on
    // to handling.
    std::shared_ptr<Response> confirmDisconnectHeadset(const Intent&) override {
        steps_.push_back("confirm");
        return std::make_shared<Response>(confirmation_, std::nullopt);
    }
    std::shared_ptr<Response> handleDisconnectHeadset(const Intent& intent) override {
        steps_.push_back("handle");
        // Answers that the headset isn't connected, so a test can tell this response from a plain
        // success by its code.
        return Response::notConnectedIntentResponseWithHeadset(intent.headset());
    }
    INObjectCollection<IntentDevice> provideHeadsetOptionsCollectionForDisconnectHeadset(const Intent&) override {
        return INObjectCollection<IntentDevice>(headsets_);
    }
    // The default is deliberately not the first option, so a driver that simply took the first one
    // would be noticed.
    std::shared_ptr<IntentDevice> defaultHeadsetForDisconnectHeadset(const Intent&) override { return headsets_[1]; }

private:
    DisconnectHeadsetIntentResponseCode confirmation_;
    std::vector<std::string>& steps_;
    std::vector<std::shared_ptr<IntentDevice>> headsets_ = {
        std::make_shared<IntentDevice>("A", "Office ZorPods", std::nullopt),
        std::make_shared<IntentDevice>("B", "Kitchen ZorPods", std::nullopt)};
};

// Runs two intents through one registry. The True Tone intent goes straight to handling and
// reports no confirmation, while the disconnect intent is confirmed first and handled only if the
// answer is ready.
TEST(IntentHandling, ConfirmsOnlyWhereTheProtocolIsImplemented) {
    auto registry = IntentHandlerRegistry::make();
    std::vector<std::string> steps;
    // The factory captures this variable by reference, while the handler copies it when it is
    // built. A later change therefore reaches the next handler built, but not one that already
    // exists.
    auto confirmation = DisconnectHeadsetIntentResponseCode::ready;
    auto disconnect = registerIntentHandler<DisconnectHeadsetIntentHandling>(
        *registry, [&] { return std::make_shared<DisconnectIntentHandler>(confirmation, steps); });
    auto trueTone = registerIntentHandler<GetTrueToneStateIntentHandling>(
        *registry, [] { return std::make_shared<TrueToneIntentHandler>(); });
    const IntentDriver driver({registry});

    const auto plain = driver.run(GetTrueToneStateIntent());
    EXPECT_TRUE(plain.resolutions.empty());
    EXPECT_FALSE(plain.confirmation);
    ASSERT_TRUE(plain.response);
    EXPECT_EQ(std::dynamic_pointer_cast<GetTrueToneStateIntentResponse>(plain.response)->state(), "on");

    DisconnectHeadsetIntent intent;
    intent.setHeadset(std::make_shared<IntentDevice>("A", "Office ZorPods", std::nullopt));
    const auto confirmed = driver.run(intent);
    EXPECT_EQ(steps, (std::vector<std::string>{"confirm", "handle"}));
    ASSERT_TRUE(confirmed.response);
    // This is the raw code of the notConnected response from the handling step, which shows that
    // the final response is the handler's and not the confirmation.
    EXPECT_EQ(confirmed.response->rawCode(), 101);

    steps.clear();
    // The same registration now yields a handler that refuses. This relies on the driver asking
    // the factory again for the second run; a handler kept from the first would still confirm with
    // ready.
    confirmation = DisconnectHeadsetIntentResponseCode::failure;
    const auto refused = driver.run(intent);
    EXPECT_EQ(steps, (std::vector<std::string>{"confirm"}));
    // The refusal stays readable in the run's confirmation, with the raw code of failure, although
    // there is no final response.
    EXPECT_EQ(refused.confirmation->rawCode(), 5);
    EXPECT_FALSE(refused.response);
}

// Options and defaults are asked for by parameter name, outside a run. The handler logs confirming
// and handling, so the empty list of steps shows that neither took place.
TEST(IntentHandling, OffersOptionsAndDefaultsForAParameter) {
    auto registry = IntentHandlerRegistry::make();
    std::vector<std::string> steps;
    auto disconnect = registerIntentHandler<DisconnectHeadsetIntentHandling>(*registry, [&steps] {
        return std::make_shared<DisconnectIntentHandler>(DisconnectHeadsetIntentResponseCode::ready, steps);
    });
    const IntentDriver driver({registry});
    const DisconnectHeadsetIntent intent;

    const auto options = driver.provideOptions(intent, "headset").allItems();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0]->identifier(), "A");
    const auto chosen = driver.defaultValue(intent, "headset");
    ASSERT_TRUE(chosen);
    // The default comes back as a variant because parameters can have different types. For a
    // headset it holds an object, and std::get would throw if it held something else.
    EXPECT_EQ(std::get<std::shared_ptr<platform::intents::INObject>>(*chosen)->identifier(), "B");
    EXPECT_TRUE(steps.empty());

    // A name that the intent has no options for must raise an error and not give an empty
    // collection, which would look like a headset list with nothing in it.
    try {
        (void)driver.provideOptions(intent, "target");
        FAIL() << "offered options for a parameter without them";
    } catch (const IntentsError& error) {
        EXPECT_EQ(error.code(), IntentsError::Code::unknownParameter);
    }
}

// The protocol rule: resolved parameters and options only where the table says.
TEST(IntentHandling, ProtocolsResolveAndOfferExactlyTheirParameters) {
    // Names that a protocol resolves and names that it offers options for are kept apart, since
    // the two are independent: the battery is resolved without options, a headset has options
    // without being resolved, and the device of GetDeviceStatusIntent has both.
    struct Expected {
        std::vector<std::string_view> resolved;
        std::vector<std::string_view> offered;
    };
    // Lists only the intents that resolve or offer something. An intent missing here is expected
    // to do neither, so adding options to one makes the test fail until it gets a row.
    const std::map<std::string_view, Expected> expected = {
        {"ConnectBluetoothDeviceIntent", {{}, {"device"}}},    {"ConnectHeadsetIntent", {{}, {"headset"}}},
        {"DisconnectBluetoothDeviceIntent", {{}, {"device"}}}, {"DisconnectHeadsetIntent", {{}, {"headset"}}},
        {"GetDeviceBatteryIntent", {{"battery"}, {}}},         {"GetDeviceStatusIntent", {{"device"}, {"device"}}},
        {"GetDisplayBrightnessIntent", {{}, {"display"}}},     {"GetFirmwareVersionIntent", {{}, {"device"}}},
        {"GetLatestFirmwareVersionIntent", {{}, {"model"}}},   {"SetDisplayBrightnessIntent", {{}, {"displays"}}},
    };
    // Counts the expansions, so that an intent added to or lost from the list is noticed even when
    // its own checks pass. The expected total below must change along with the list.
    std::size_t protocols = 0;
// Expanded once per intent. The parameter list has to match what WEX_INTENTS passes, although only
// the name N is used. The inner braces give each expansion a scope of its own, so the local names
// don't clash. Vectors are compared element by element, so the order of the parameters counts as
// well.
#define WEX_TEST_PROTOCOL(N, PARAMETERS, RESPONSE, CODES, TEMPLATES, RESOLUTIONS, OPTIONS)                             \
    {                                                                                                                  \
        ++protocols;                                                                                                   \
        const auto& description = N##IntentHandling::handlingDescription();                                            \
        std::vector<std::string_view> resolved, offered;                                                               \
        for (const auto& resolution : description.resolutions)                                                         \
            resolved.push_back(resolution.parameter);                                                                  \
        for (const auto& request : description.options)                                                                \
            offered.push_back(request.parameter);                                                                      \
        const auto found = expected.find(description.intentClass);                                                     \
        const Expected want = found == expected.end() ? Expected{} : found->second;                                    \
        EXPECT_EQ(resolved, want.resolved) << #N;                                                                      \
        EXPECT_EQ(offered, want.offered) << #N;                                                                        \
    }
    // Takes the intents from the shared list and not from the table above, so a new intent is
    // checked without any change to the macro.
    WEX_INTENTS(WEX_TEST_PROTOCOL)
#undef WEX_TEST_PROTOCOL
    EXPECT_EQ(protocols, 20u);
}

} // namespace
