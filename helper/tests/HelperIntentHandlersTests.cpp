// The helper's intent handlers in a registry of their own, run by the
// intents driver over scripted live devices and the fake helper's device
// actions; and "RunIntent" on the scripting connection, as a script calls
// it on a private session bus: an intent's keyed form in, its response out.

#include "helper/Intents/HelperIntentHandlers.hpp"
#include "helper/Scripting/ScriptingConnection.hpp"
#include "helper/Scripting/WexloScriptingAccessDelegate.hpp"

#include "WexCore/Intents/IntentClasses.hpp"
#include "WexCore/Intents/Intents.hpp"
#include "WexUI/TestSupport/FakeHelper.hpp"
#include "platform/intents/IntentDriver.hpp"

#include "WexBase/ValueJSON.hpp"

#include "testing/PlainMethodCall.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

namespace WexloHelper {
namespace {

using WexFoundation::Device;
using WexFoundation::DeviceKind;
using WexFoundation::DeviceSource;
using namespace WexCore;

struct Handlers {
    Handlers() {
        registrations = registerHelperIntentHandlers(*registry, {
                                                                    .liveDevices = [this] { return live; },
                                                                    .displayName = [](const Device& device) { return device.id + " name"; },
                                                                    .deviceActions = helper,
                                                                });
    }

    std::vector<Device> live = {
        {.source = DeviceSource::local(), .kind = DeviceKind::headset, .id = "H1", .address = {1, 2, 3, 4, 5, 6},
         .isConnectedToHost = true},
        {.source = DeviceSource::local(), .kind = DeviceKind::headset, .id = "H2", .model = "Device8,1",
         .address = {1, 2, 3, 4, 5, 7}},
        {.source = DeviceSource::nearbyHost("other"), .kind = DeviceKind::headset, .id = "H3", .address = {1, 2, 3, 4, 5, 8}},
        {.source = DeviceSource::local(), .kind = DeviceKind::mobile, .id = "M1", .isConnectedToHost = true},
    };
    std::shared_ptr<WexUI::FakeHelper> helper = std::make_shared<WexUI::FakeHelper>();
    std::shared_ptr<platform::intents::IntentHandlerRegistry> registry = platform::intents::IntentHandlerRegistry::make();
    std::vector<WexBase::Cancellable> registrations;
    platform::intents::IntentDriver driver{registry};
};

std::shared_ptr<IntentDevice> named(const std::string& id) { return std::make_shared<IntentDevice>(id, id, std::nullopt); }

std::vector<std::string> identifiers(const std::optional<std::vector<std::shared_ptr<IntentDevice>>>& devices) {
    std::vector<std::string> ids;
    for (const auto& device : devices.value_or(std::vector<std::shared_ptr<IntentDevice>>{})) ids.push_back(*device->identifier());
    return ids;
}

TEST(HelperIntentHandlers, TheDevicesListFiltersTheLiveDevices) {
    Handlers handlers;
    const struct {
        IntentDeviceKind kind;
        IntentConnectionFilter connection;
        IntentNearbyFilter nearby;
        std::vector<std::string> ids;
    } cases[] = {
        {IntentDeviceKind::headset, IntentConnectionFilter::any, IntentNearbyFilter::any, {"H1", "H2", "H3"}},
        {IntentDeviceKind::headset, IntentConnectionFilter::connected, IntentNearbyFilter::any, {"H1"}},
        {IntentDeviceKind::headset, IntentConnectionFilter::disconnected, IntentNearbyFilter::nearby, {"H2"}},
        {IntentDeviceKind::headset, IntentConnectionFilter::any, IntentNearbyFilter::notNearby, {"H3"}},
        {IntentDeviceKind::mobile, IntentConnectionFilter::any, IntentNearbyFilter::any, {"M1"}},
        {IntentDeviceKind::accessory, IntentConnectionFilter::any, IntentNearbyFilter::any, {}},
    };
    for (const auto& c : cases) {
        GetDevicesListIntent intent;
        intent.setDeviceKind(c.kind);
        intent.setConnectionState(c.connection);
        intent.setNearbyState(c.nearby);
        const auto run = handlers.driver.run(intent);
        const auto response = std::dynamic_pointer_cast<GetDevicesListIntentResponse>(run.response);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->code(), GetDevicesListIntentResponseCode::success);
        EXPECT_EQ(identifiers(response->devices()), c.ids);
    }
    GetDevicesListIntent all;
    const auto first = std::dynamic_pointer_cast<GetDevicesListIntentResponse>(handlers.driver.run(all).response)->devices()->at(0);
    EXPECT_EQ(first->displayString(), "H1 name");
    EXPECT_EQ(first->address(), "01:02:03:04:05:06");
    EXPECT_EQ(first->kind(), IntentDeviceKind::headset);
}

TEST(HelperIntentHandlers, ConnectAndDisconnectGoThroughTheDeviceActions) {
    Handlers handlers;
    ConnectHeadsetIntent connect;
    connect.setHeadset(named("H2"));
    EXPECT_EQ(handlers.driver.run(connect).response->rawCode(), platform::intents::INIntentResponse::codeSuccess);
    handlers.helper->setAnswer(WexUI::FakeHelper::Answer::error);
    EXPECT_EQ(handlers.driver.run(connect).response->rawCode(), platform::intents::INIntentResponse::codeFailure);
    handlers.helper->setAnswer(WexUI::FakeHelper::Answer::now);
    // The options are the live headsets.
    const auto options = handlers.driver.provideOptions(connect, "headset");
    ASSERT_EQ(options.sections.size(), 1u);
    EXPECT_EQ(options.sections[0].items.size(), 3u);

    const auto disconnect = [&](IntentDisconnectTarget target, std::optional<std::string> id) {
        DisconnectHeadsetIntent intent;
        intent.setTarget(target);
        if (id) intent.setHeadset(named(*id));
        return handlers.driver.run(intent).response->rawCode();
    };
    using Code = DisconnectHeadsetIntentResponseCode;
    EXPECT_EQ(disconnect(IntentDisconnectTarget::chosenHeadset, "Z9"), static_cast<std::int64_t>(Code::notFound));
    EXPECT_EQ(disconnect(IntentDisconnectTarget::chosenHeadset, "H2"), static_cast<std::int64_t>(Code::notConnected));
    EXPECT_EQ(disconnect(IntentDisconnectTarget::chosenHeadset, "H1"), static_cast<std::int64_t>(Code::success));
    EXPECT_EQ(disconnect(IntentDisconnectTarget::allHeadsets, std::nullopt), static_cast<std::int64_t>(Code::success));
    EXPECT_EQ(handlers.helper->calls().waitFor(4), (std::vector<std::string>{"connect", "connect", "disconnect", "disconnect"}));

    // Without the device actions (the coordinator has gone) a handler answers failure.
    handlers.helper.reset();
    EXPECT_EQ(handlers.driver.run(connect).response->rawCode(), platform::intents::INIntentResponse::codeFailure);
}

TEST(HelperIntentHandlers, RunIntentTakesAnIntentsKeyedFormFromAScript) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    Handlers handlers;
    ScriptingAccessGate gate;
    const auto delegate = std::make_shared<WexloScriptingAccessDelegate>([] { return true; });
    gate.setDelegate(delegate);
    ScriptingConnection scripting{gate, platform::dispatch::DispatchQueue("HelperIntentHandlersTests")};
    addRunIntentMethod(scripting, handlers.registry);
    scripting.start();
    const auto proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), ScriptingConnection::busName(),
                                          ScriptingConnection::objectPath());
    const auto run = [&](const std::string& text) {
        return WexTesting::callPlainMethod(*proxy, ScriptingConnection::interfaceName(), "RunIntent",
                                           [&](sdbus::MethodCall& message) { message << text; });
    };

    GetDevicesListIntent intent;
    intent.setConnectionState(IntentConnectionFilter::connected);
    const auto answer = run(WexBase::ValueJSON::write(intent.encode()));
    ASSERT_EQ(answer.errorName, "") << answer.errorMessage;
    ASSERT_EQ(answer.values.size(), 2u);
    EXPECT_EQ(answer.values[0].int64Value(), platform::intents::INIntentResponse::codeSuccess);
    const auto response = platform::intents::INIntentResponse::decode(WexBase::ValueJSON::read(*answer.values[1].stringValue()),
                                                                      intentClasses());
    EXPECT_EQ(identifiers(std::dynamic_pointer_cast<GetDevicesListIntentResponse>(response)->devices()),
              std::vector<std::string>{"H1"});

    // Text that is no registered intent, and an intent without a handler, are refused.
    const auto wrong = ScriptingConnection::interfaceName() + ".Error.ArgumentsWrong";
    EXPECT_EQ(run("{\"class\": \"NotAnIntent\", \"properties\": {}}").errorName, wrong);
    EXPECT_EQ(run("not json").errorName, wrong);
    EXPECT_EQ(run(WexBase::ValueJSON::write(GetTrueToneStateIntent().encode())).errorName, wrong);
    scripting.stop();
}

} // namespace
} // namespace WexloHelper
