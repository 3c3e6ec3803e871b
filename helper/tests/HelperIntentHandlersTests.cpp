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
#include "platform/display/TestSupport/MemoryDisplayServices.hpp"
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

// Each test builds its own fixture, and the handlers it registers read the fixture's fields when
// an intent runs. A test therefore changes `live`, `outputRoute`, `spatialAudio` or `applyFailure`
// between runs and the next run sees the change. The callbacks capture `this`, so a Handlers
// object has to stay where it was built: a copy or a moved one would leave them pointing at the
// first object.
struct Handlers {
    Handlers() {
        // Runs in the constructor body, after every member has its initial value, so `helper`,
        // `display` and `registry` already exist when they are handed over.
        registrations = registerHelperIntentHandlers(*registry, {
                                                                    .liveDevices = [this] { return live; },
                                                                    .displayName = [](const Device& device) { return device.id + " name"; },
                                                                    .deviceActions = helper,
                                                                    .display = display,
                                                                    .latestFirmwareVersion =
                                                                        [](const std::string& model, auto done) {
                                                                            // Answers at once, on the caller's stack, for the
                                                                            // one model that H2 carries. Another model gets no
                                                                            // version, which is how the firmware test reaches
                                                                            // its failure answer.
                                                                            done(model == "Device8,1" ? std::optional<std::string>("7A105")
                                                                                                      : std::nullopt);
                                                                        },
                                                                    .audio = {
                                                                        .currentOutputRoute = [this] { return outputRoute; },
                                                                        .spatialAudioState = [this] { return spatialAudio; },
                                                                        .applySpatialAudioSettings =
                                                                            [this](const WexFoundation::SpatialAudioSettings& settings) {
                                                                                // Throws before recording, so a refused write leaves
                                                                                // `applied` as it was.
                                                                                if (applyFailure) throw WexBase::Error(*applyFailure);
                                                                                applied.push_back(settings);
                                                                            },
                                                                    },
                                                                });
    }

    // The tests count on these four records and their order. H1 comes first and is the one
    // connected headset; H2 is local, disconnected and the one with a model; H3 belongs to another
    // host; M1 is connected but has no address. So there are three headsets, three devices with an
    // address and one model. Adding or reordering a device changes expected lists and counts in
    // several tests.
    std::vector<Device> live = {
        {.source = DeviceSource::local(), .kind = DeviceKind::headset, .id = "H1", .address = {1, 2, 3, 4, 5, 6},
         .isConnectedToHost = true},
        {.source = DeviceSource::local(), .kind = DeviceKind::headset, .id = "H2", .model = "Device8,1",
         .address = {1, 2, 3, 4, 5, 7}},
        {.source = DeviceSource::nearbyHost("other"), .kind = DeviceKind::headset, .id = "H3", .address = {1, 2, 3, 4, 5, 8}},
        {.source = DeviceSource::local(), .kind = DeviceKind::mobile, .id = "M1", .isConnectedToHost = true},
    };
    // The router's answers: the current output and what plays on it.
    std::optional<ScriptAudioRoute> outputRoute;
    // Kept apart from the route because the two are set separately: the route says whether Spatial
    // Audio is offered, this says what is playing and with which settings.
    std::optional<ScriptSpatialAudioState> spatialAudio;
    // While empty, settings are recorded in `applied`; once set, each attempt to apply throws an
    // error with this text.
    std::optional<std::string> applyFailure;
    std::vector<WexFoundation::SpatialAudioSettings> applied;
    // Tests call `reset()` on this pointer to play the device actions going away. That works only
    // while the fixture is the last owner, so a test that keeps its own strong copy would keep the
    // actions alive and the handlers would go on succeeding.
    std::shared_ptr<WexUI::FakeHelper> helper = std::make_shared<WexUI::FakeHelper>();
    std::shared_ptr<platform::display::MemoryDisplayServices> display = std::make_shared<platform::display::MemoryDisplayServices>();
    std::shared_ptr<platform::intents::IntentHandlerRegistry> registry = platform::intents::IntentHandlerRegistry::make();
    // Holds the handlers in the registry: clearing this vector takes them out again, which the
    // RunIntent test uses. Declared after the registry, it is destroyed before it.
    std::vector<WexBase::Cancellable> registrations;
    // Its initialiser reads `registry`, and members are initialised in declaration order, so it
    // must stay below that field.
    platform::intents::IntentDriver driver{registry};
};

// Builds the device as a caller would name it, with the id standing in for the display text too.
// It carries no address, kind or connection state, so what a handler decides about the device has
// to come from the live record with the same id.
std::shared_ptr<IntentDevice> named(const std::string& id) { return std::make_shared<IntentDevice>(id, id, std::nullopt); }

// An absent list and an empty one both come out as an empty vector, so a comparison with `{}` does
// not tell them apart. Each device must have an identifier, since it is dereferenced unchecked.
std::vector<std::string> identifiers(const std::optional<std::vector<std::shared_ptr<IntentDevice>>>& devices) {
    std::vector<std::string> ids;
    for (const auto& device : devices.value_or(std::vector<std::shared_ptr<IntentDevice>>{})) ids.push_back(*device->identifier());
    return ids;
}

// Nearness follows the source of the record: the local H1 and H2 count as nearby, while H3, whose
// source is `nearbyHost("other")`, is the one that `notNearby` returns. That is why disconnected
// and nearby gives H2 alone, although H3 is disconnected as well.
TEST(HelperIntentHandlers, TheDevicesListFiltersTheLiveDevices) {
    Handlers handlers;
    const struct {
        IntentDeviceKind kind;
        IntentConnectionFilter connection;
        IntentNearbyFilter nearby;
        // Compared in order, so the handler has to keep the order of the live list.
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
        // Ends the test on a null cast, before the lines below dereference the response.
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->code(), GetDevicesListIntentResponseCode::success);
        EXPECT_EQ(identifiers(response->devices()), c.ids);
    }
    // With no filter set, H1 still comes first. Its display text is the `displayName` callback's
    // answer rather than the bare id, and its address bytes 1 to 6 are written as two-digit groups
    // joined by colons.
    GetDevicesListIntent all;
    const auto first = std::dynamic_pointer_cast<GetDevicesListIntentResponse>(handlers.driver.run(all).response)->devices()->at(0);
    EXPECT_EQ(first->displayString(), "H1 name");
    EXPECT_EQ(first->address(), "01:02:03:04:05:06");
    EXPECT_EQ(first->kind(), IntentDeviceKind::headset);
}

// The fake helper records calls but does not touch `live`, so H1 stays connected and H2
// disconnected throughout. The same headset can therefore be connected or disconnected repeatedly,
// with only the fake's current answer changing the result.
TEST(HelperIntentHandlers, ConnectAndDisconnectGoThroughTheDeviceActions) {
    Handlers handlers;
    ConnectHeadsetIntent connect;
    connect.setHeadset(named("H2"));
    EXPECT_EQ(handlers.driver.run(connect).response->rawCode(), platform::intents::INIntentResponse::codeSuccess);
    // The answer stays in force until it is set again, hence the return to `now` before the
    // disconnect cases.
    handlers.helper->setAnswer(WexUI::FakeHelper::Answer::error);
    EXPECT_EQ(handlers.driver.run(connect).response->rawCode(), platform::intents::INIntentResponse::codeFailure);
    handlers.helper->setAnswer(WexUI::FakeHelper::Answer::now);
    // The options are the live headsets.
    const auto options = handlers.driver.provideOptions(connect, "headset");
    // Must stop the test on a wrong count, because the next line indexes the first section.
    ASSERT_EQ(options.sections.size(), 1u);
    EXPECT_EQ(options.sections[0].items.size(), 3u);

    // The id is optional so that the `allHeadsets` target can run with no headset set at all.
    const auto disconnect = [&](IntentDisconnectTarget target, std::optional<std::string> id) {
        DisconnectHeadsetIntent intent;
        intent.setTarget(target);
        if (id) intent.setHeadset(named(*id));
        return handlers.driver.run(intent).response->rawCode();
    };
    using Code = DisconnectHeadsetIntentResponseCode;
    // An unknown id and a known but disconnected headset get different codes, and neither reaches
    // the device actions. The call list below would be longer if one did.
    EXPECT_EQ(disconnect(IntentDisconnectTarget::chosenHeadset, "Z9"), static_cast<std::int64_t>(Code::notFound));
    EXPECT_EQ(disconnect(IntentDisconnectTarget::chosenHeadset, "H2"), static_cast<std::int64_t>(Code::notConnected));
    EXPECT_EQ(disconnect(IntentDisconnectTarget::chosenHeadset, "H1"), static_cast<std::int64_t>(Code::success));
    EXPECT_EQ(disconnect(IntentDisconnectTarget::allHeadsets, std::nullopt), static_cast<std::int64_t>(Code::success));
    // Two connects, the second answered with an error but still recorded, then one disconnect for
    // H1 and one for `allHeadsets`. The last target makes a single call because H1 is the one
    // connected headset of the three.
    EXPECT_EQ(handlers.helper->calls().waitFor(4), (std::vector<std::string>{"connect", "connect", "disconnect", "disconnect"}));

    // Without the device actions (the coordinator has gone) a handler answers failure.
    handlers.helper.reset();
    // The intent still names H2, which connected earlier in this test, so the failure comes from
    // the missing device actions and not from the device.
    EXPECT_EQ(handlers.driver.run(connect).response->rawCode(), platform::intents::INIntentResponse::codeFailure);
}

// These intents have finer codes than the headset ones: the same error from the device actions is
// `failure` for a connect but `notDisconnectable` for a disconnect, and a lost helper is
// `bluetoothUnavailable`.
TEST(HelperIntentHandlers, BluetoothDevicesConnectAndDisconnectByTheirAddress) {
    Handlers handlers;
    using ConnectCode = ConnectBluetoothDeviceIntentResponseCode;
    using DisconnectCode = DisconnectBluetoothDeviceIntentResponseCode;
    const auto connect = [&](const std::string& id) {
        ConnectBluetoothDeviceIntent intent;
        intent.setDevice(named(id));
        return static_cast<ConnectCode>(handlers.driver.run(intent).response->rawCode());
    };
    const auto disconnect = [&](const std::string& id) {
        DisconnectBluetoothDeviceIntent intent;
        intent.setDevice(named(id));
        return static_cast<DisconnectCode>(handlers.driver.run(intent).response->rawCode());
    };
    EXPECT_EQ(connect("H2"), ConnectCode::success);
    EXPECT_EQ(connect("H1"), ConnectCode::alreadyConnected);
    // M1 is live and connected, yet it is looked up as a Bluetooth device, so having no address
    // makes it unknown just like Z9.
    EXPECT_EQ(connect("M1"), ConnectCode::deviceNotFound) << "no Bluetooth address";
    EXPECT_EQ(connect("Z9"), ConnectCode::deviceNotFound);
    EXPECT_EQ(disconnect("H2"), DisconnectCode::notConnected);
    EXPECT_EQ(disconnect("H1"), DisconnectCode::success);
    handlers.helper->setAnswer(WexUI::FakeHelper::Answer::error);
    EXPECT_EQ(disconnect("H1"), DisconnectCode::notDisconnectable);
    EXPECT_EQ(connect("H2"), ConnectCode::failure);
    // Four of the eight runs reach the device actions: H2 connected, H1 disconnected twice, H2
    // connected again. The already connected, not connected and not found cases are answered from
    // the live record without a call.
    EXPECT_EQ(handlers.helper->calls().waitFor(4), (std::vector<std::string>{"connect", "disconnect", "disconnect", "connect"}));
    // Options: the live devices with an address.
    EXPECT_EQ(handlers.driver.provideOptions(ConnectBluetoothDeviceIntent(), "device").sections.at(0).items.size(), 3u);
    handlers.helper.reset();
    EXPECT_EQ(connect("H2"), ConnectCode::bluetoothUnavailable);
}

// One desktop double serves every part of this test and keeps its state between them, so the order
// matters: each feature is tried before it is set up, to see the failure, and again afterwards.
TEST(HelperIntentHandlers, DisplayIntentsReadAndSetTheDesktopsFeatures) {
    Handlers handlers;
    auto& display = *handlers.display;
    // Dark mode: without theme functions every request fails.
    const auto darkMode = [&] {
        const auto response = std::dynamic_pointer_cast<GetDarkModeStateIntentResponse>(handlers.driver.run(GetDarkModeStateIntent()).response);
        // Folds code and state into one string: "failure" for any code but success, "none" for a
        // success that carries no state, otherwise the state itself.
        return response->code() == GetDarkModeStateIntentResponseCode::success ? response->state().value_or("none") : "failure";
    };
    const auto setDarkMode = [&](IntentToggleAction action, std::optional<bool> on) {
        SetDarkModeStateIntent intent;
        intent.setAction(action);
        if (on) intent.setState(*on);
        return handlers.driver.run(intent).response->rawCode();
    };
    constexpr auto success = platform::intents::INIntentResponse::codeSuccess;
    constexpr auto failure = platform::intents::INIntentResponse::codeFailure;
    EXPECT_EQ(darkMode(), "failure");
    EXPECT_EQ(setDarkMode(IntentToggleAction::toggle, std::nullopt), failure);
    display.setThemeSupport(0);
    EXPECT_EQ(darkMode(), "off");
    EXPECT_EQ(setDarkMode(IntentToggleAction::toggle, std::nullopt), success);
    EXPECT_EQ(darkMode(), "on");
    // Setting the state that already holds succeeds and leaves it alone, which separates
    // `setState` from a toggle.
    EXPECT_EQ(setDarkMode(IntentToggleAction::setState, true), success);
    EXPECT_EQ(darkMode(), "on");
    EXPECT_EQ(setDarkMode(IntentToggleAction::setState, false), success);
    EXPECT_EQ(darkMode(), "off");
    // A `setState` without a state has nothing to apply, and an unknown action fails even though a
    // state is given.
    EXPECT_EQ(setDarkMode(IntentToggleAction::setState, std::nullopt), failure);
    EXPECT_EQ(setDarkMode(IntentToggleAction::unknown, true), failure);

    // Night light: toggled from the desktop's reading.
    SetNightShiftStateIntent toggleNight;
    toggleNight.setAction(IntentToggleAction::toggle);
    // No night light has been set up yet, so there is no reading to invert and the toggle fails.
    EXPECT_EQ(handlers.driver.run(toggleNight).response->rawCode(), failure);
    display.setNightLight(true, platform::display::NightLightStatus{.userEnabled = true, .active = true});
    const auto night = std::dynamic_pointer_cast<GetNightShiftStateIntentResponse>(handlers.driver.run(GetNightShiftStateIntent()).response);
    EXPECT_EQ(night->state(), "on");
    EXPECT_EQ(handlers.driver.run(toggleNight).response->rawCode(), success);
    // The reading was on, so the toggle writes false. A single entry also shows that the earlier
    // failed toggle wrote nothing.
    EXPECT_EQ(display.nightLightWrites(), std::vector<bool>{false});

    // True Tone has no counterpart here.
    EXPECT_EQ(handlers.driver.run(GetTrueToneStateIntent()).response->rawCode(), failure);
    EXPECT_EQ(handlers.driver.run(SetTrueToneStateIntent()).response->rawCode(), failure);
    GetFirmwareVersionIntent firmware;
    firmware.setDevice(named("H1"));
    EXPECT_EQ(handlers.driver.run(firmware).response->rawCode(), failure);
    // Passing no code leaves the model unset, which fails in the same way as a model without a
    // known version.
    const auto latest = [&](std::optional<std::string> code) -> std::string {
        GetLatestFirmwareVersionIntent intent;
        if (code) {
            auto model = std::make_shared<IntentDeviceModel>(*code, *code, std::nullopt);
            model->setModelCode(*code);
            intent.setModel(model);
        }
        const auto response = std::dynamic_pointer_cast<GetLatestFirmwareVersionIntentResponse>(handlers.driver.run(intent).response);
        return response->code() == GetLatestFirmwareVersionIntentResponseCode::success ? response->firmwareVersion().value_or("none")
                                                                                       : "failure";
    };
    EXPECT_EQ(latest("Device8,1"), "7A105");
    EXPECT_EQ(latest("Device9,9"), "failure");
    EXPECT_EQ(latest(std::nullopt), "failure");
    const auto models = handlers.driver.provideOptions(GetLatestFirmwareVersionIntent(), "model");
    // H2 is the one live headset given a model, so the headsets without one add no blank entry to
    // the choice.
    ASSERT_EQ(models.sections.at(0).items.size(), 1u) << "the live headsets' models, once each";
    EXPECT_EQ(models.sections[0].items[0]->identifier(), "Device8,1");

    // Brightness: the adjustable displays by their id.
    display.setDisplay(3, {.canChangeBrightness = true, .brightness = 0.42F});
    // Display 4 is there to be left out: it cannot be adjusted, so it is not offered as an option,
    // and its full brightness is not the one reported when no display is named.
    display.setDisplay(4, {.canChangeBrightness = false, .brightness = 1.0F});
    const auto options = handlers.driver.provideOptions(GetDisplayBrightnessIntent(), "display");
    ASSERT_EQ(options.sections.at(0).items.size(), 1u);
    EXPECT_EQ(options.sections[0].items[0]->identifier(), "3");
    const auto brightness = std::dynamic_pointer_cast<GetDisplayBrightnessIntentResponse>(
        handlers.driver.run(GetDisplayBrightnessIntent()).response);
    EXPECT_EQ(brightness->brightness(), "42%");
    // An empty id list leaves the displays unset instead of setting an empty list, so the first
    // call below covers the case where the caller names none.
    const auto set = [&](std::optional<double> level, std::vector<std::string> ids) {
        SetDisplayBrightnessIntent intent;
        if (level) intent.setBrightness(*level);
        std::vector<std::shared_ptr<IntentDisplayDevice>> displays;
        for (const auto& id : ids) displays.push_back(std::make_shared<IntentDisplayDevice>(id, id, std::nullopt));
        if (!displays.empty()) intent.setDisplays(displays);
        return handlers.driver.run(intent).response->rawCode();
    };
    EXPECT_EQ(set(0.5, {}), success);
    EXPECT_EQ(set(0.25, {"3"}), success);
    // The four refusals are a level above 1, no level, an id that matches no display, and an id
    // that is no unsigned number.
    EXPECT_EQ(set(1.5, {"3"}), failure);
    EXPECT_EQ(set(std::nullopt, {"3"}), failure);
    EXPECT_EQ(set(0.5, {"9"}), failure);
    EXPECT_EQ(set(0.5, {"-1"}), failure);
    // Two writes for six calls, so a refused call changes nothing, and the call without displays
    // reached display 3 but not 4. The levels 0.5 and 0.25 are exact in a float, which lets them
    // be compared for equality.
    EXPECT_EQ(display.displayWrites(), (std::vector<std::pair<std::uint32_t, float>>{{3, 0.5F}, {3, 0.25F}}));
}

TEST(HelperIntentHandlers, StatusAndBatteryAnswerFromTheLiveRecord) {
    Handlers handlers;
    // A reference into `live`, so the edits below reach the handlers at the next run. Growing or
    // reassigning the vector while it is in use would leave it dangling.
    auto& buds = handlers.live[0];
    buds.batteries = {WexFoundation::Battery(WexFoundation::Battery::Position::leftBud, 0.8,
                                             WexFoundation::Battery::ChargeState::charging),
                      WexFoundation::Battery(WexFoundation::Battery::Position::rightBud, 0.35,
                                             WexFoundation::Battery::ChargeState::discharging)};
    buds.audioState = Device::AudioState::listening;
    buds.setInEarState({WexFoundation::BudState::left});
    buds.setInCaseState({WexFoundation::BudState::right});

    GetDeviceStatusIntent status;
    status.setDevice(named("H1"));
    const auto run = handlers.driver.run(status);
    const auto response = std::dynamic_pointer_cast<GetDeviceStatusIntentResponse>(run.response);
    ASSERT_NE(response, nullptr);
    const auto found = response->status();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->isConnectedToThisMac(), true);
    // The one level shown for the device is the right bud's 0.35, not the left's 0.8 or their mean
    // of 0.575. The right bud is both the lower and the discharging one, so this line does not say
    // which of the two decides.
    EXPECT_EQ(found->formattedBatteryLevel(), "35%");
    EXPECT_EQ(found->audioState(), IntentDeviceAudioState::listening);
    ASSERT_EQ(found->batteries()->size(), 2u);
    EXPECT_EQ(found->batteries()->at(0)->chargingState(), IntentBatteryState::charging);
    ASSERT_NE(found->headsetState(), nullptr);
    EXPECT_EQ(found->headsetState()->leftBudState(), IntentDeviceBudState::inEar);
    EXPECT_EQ(found->headsetState()->rightBudState(), IntentDeviceBudState::inCase);
    // A device that is not live stops at its resolution, unless the intent goes on without it.
    status.setDevice(named("Z9"));
    // A null response means the run ended while resolving the device and no handler answered. With
    // `continueWithoutResult` the same unknown device gets as far as an answer, and that answer is
    // a failure code.
    EXPECT_EQ(handlers.driver.run(status).response, nullptr);
    status.setFailureMode(IntentFailureMode::continueWithoutResult);
    EXPECT_EQ(handlers.driver.run(status).response->rawCode(), platform::intents::INIntentResponse::codeFailure);

    // Returns no value when the run stopped without a response, so the cases below can tell a
    // stopped run from a handler's own error code.
    const auto battery = [&](const std::string& id, IntentBatteryPosition position) -> std::optional<std::int64_t> {
        GetDeviceBatteryIntent intent;
        intent.setDevice(std::make_shared<IntentDeviceStatus>(id, id, std::nullopt));
        intent.setBattery(position);
        const auto answer = handlers.driver.run(intent).response;
        return answer ? std::optional(answer->rawCode()) : std::nullopt;
    };
    using Code = GetDeviceBatteryIntentResponseCode;
    EXPECT_EQ(battery("H1", IntentBatteryPosition::rightBud), static_cast<std::int64_t>(Code::success));
    EXPECT_EQ(battery("H1", IntentBatteryPosition::chargingCase), static_cast<std::int64_t>(Code::batteryNotAvailable));
    // Unlike the status intent above, this one lets an unknown device through its resolution and
    // reports it with a code of its own.
    EXPECT_EQ(battery("Z9", IntentBatteryPosition::main), static_cast<std::int64_t>(Code::deviceNotFound));
    EXPECT_EQ(battery("H1", IntentBatteryPosition::unknown), std::nullopt) << "stopped at the resolution";
    GetDeviceBatteryIntent right;
    right.setDevice(std::make_shared<IntentDeviceStatus>("H1", "H1", std::nullopt));
    right.setBattery(IntentBatteryPosition::rightBud);
    const auto level = std::dynamic_pointer_cast<GetDeviceBatteryIntentResponse>(handlers.driver.run(right).response)->battery();
    EXPECT_EQ(level->formattedLevel(), "35%");
    // Compared exactly, so the level has to arrive unrounded; the whole percentage belongs to the
    // formatted text alone.
    EXPECT_EQ(level->level(), 0.35);

    // Every property comes back as a number, with 1.0 for yes and 0.0 for no. No value stands for
    // any code but success, which keeps "not known" apart from "no".
    const auto detail = [&](const std::string& id, IntentHeadsetStateProperty property) -> std::optional<double> {
        GetHeadsetStateDetailsIntent intent;
        intent.setDevice(std::make_shared<IntentDeviceStatus>(id, id, std::nullopt));
        intent.setProperty(property);
        const auto answer = std::dynamic_pointer_cast<GetHeadsetStateDetailsIntentResponse>(handlers.driver.run(intent).response);
        if (answer->code() != GetHeadsetStateDetailsIntentResponseCode::success) return std::nullopt;
        return answer->result();
    };
    using Property = IntentHeadsetStateProperty;
    EXPECT_EQ(detail("H1", Property::leftBudInEar), 1.0);
    // The right bud is in the case, so this is a known no and must be 0.0 rather than no value.
    EXPECT_EQ(detail("H1", Property::rightBudInEar), 0.0);
    EXPECT_EQ(detail("H1", Property::rightBudInCase), 1.0);
    EXPECT_EQ(detail("H1", Property::connectedToThisMac), 1.0);
    EXPECT_EQ(detail("H1", Property::audioInUse), 1.0);
    EXPECT_EQ(detail("H1", Property::caseLidClosed), std::nullopt) << "no case reported";
    EXPECT_EQ(detail("H1", Property::listeningMode), std::nullopt) << "no mode reported";
    // M1 is connected, so the missing value comes from its kind and not from its connection state.
    EXPECT_EQ(detail("M1", Property::connectedToThisMac), std::nullopt) << "not a headset";
    EXPECT_EQ(detail("Z9", Property::inSmartCase), std::nullopt);
}

// Spatial Audio answers from the router: a PulseAudio output offers none,
// so both intents fail there, the state saying so; an output that offers it
// reads and sets the mode.
TEST(HelperIntentHandlers, SpatialAudioAnswersFromTheRoutersCurrentOutput) {
    using WexFoundation::SpatialAudioMode;
    using WexFoundation::SpatialAudioSettings;
    Handlers handlers;
    const auto get = [&] {
        return std::dynamic_pointer_cast<GetSpatialAudioModeIntentResponse>(handlers.driver.run(GetSpatialAudioModeIntent()).response);
    };
    // The two optionals are left unset on the intent when empty, because an unset switch means
    // something different from one set to false, as the recorded settings at the end show.
    const auto set = [&](std::optional<bool> enabled, IntentSpatialAudioMode mode, std::optional<bool> stereo) {
        SetSpatialAudioModeIntent intent;
        if (enabled) intent.setSpatialAudioEnabled(*enabled);
        intent.setSpatialAudioMode(mode);
        if (stereo) intent.setSpatializeStereoEnabled(*stereo);
        return handlers.driver.run(intent).response->rawCode();
    };
    constexpr auto success = platform::intents::INIntentResponse::codeSuccess;
    constexpr auto failure = platform::intents::INIntentResponse::codeFailure;

    // No output route: failure, no state.
    ASSERT_NE(get(), nullptr);
    // Each `get()` runs the intent afresh, so successive checks read separate responses.
    EXPECT_EQ(get()->code(), GetSpatialAudioModeIntentResponseCode::failure);
    EXPECT_EQ(get()->state(), nullptr);
    EXPECT_EQ(set(true, IntentSpatialAudioMode::fixed, std::nullopt), failure);

    // The sound server's output: no Spatial Audio, said in the failure's state.
    handlers.outputRoute = ScriptAudioRoute{.address = std::nullopt, .supportsSpatialAudio = false};
    // The default settings hold no mode, which the response reports as `off`, while the channel
    // count and codec are passed on even though the intent fails.
    handlers.spatialAudio = ScriptSpatialAudioState{.channelCount = 2, .settings = {}, .codecName = "PCM"};
    auto response = get();
    EXPECT_EQ(response->code(), GetSpatialAudioModeIntentResponseCode::failure);
    ASSERT_NE(response->state(), nullptr);
    EXPECT_EQ(response->state()->spatialAudioAvailable(), false);
    EXPECT_EQ(response->state()->spatializeStereoAvailable(), false);
    EXPECT_EQ(response->state()->mode(), IntentSpatialAudioMode::off);
    EXPECT_EQ(response->state()->numberOfChannels(), 2);
    EXPECT_EQ(response->state()->codecName(), "PCM");
    EXPECT_EQ(set(true, IntentSpatialAudioMode::headTracked, true), failure);
    EXPECT_TRUE(handlers.applied.empty()) << "nothing is written to an output without Spatial Audio";

    // An output that offers it.
    handlers.outputRoute->supportsSpatialAudio = true;
    // The mode expected below is head tracked although the stereo setting is off, so it does not
    // come from the stereo setting.
    handlers.spatialAudio = ScriptSpatialAudioState{.channelCount = 6,
                                                    .settings = {.stereo = SpatialAudioMode::off, .multichannel = SpatialAudioMode::headTracked},
                                                    .codecName = "Dolby Atmos",
                                                    .activeMode = SpatialAudioMode::headTracked};
    response = get();
    EXPECT_EQ(response->code(), GetSpatialAudioModeIntentResponseCode::success);
    EXPECT_EQ(response->state()->spatialAudioAvailable(), true);
    EXPECT_EQ(response->state()->mode(), IntentSpatialAudioMode::headTracked);
    EXPECT_EQ(set(true, IntentSpatialAudioMode::headTracked, true), success);
    EXPECT_EQ(set(false, IntentSpatialAudioMode::headTracked, false), success);
    EXPECT_EQ(set(std::nullopt, IntentSpatialAudioMode::fixed, std::nullopt), success);
    // The first call sets both modes to head tracked. The second has the feature switched off,
    // which overrides the head tracked mode it also carries, so both become `off`. The third
    // leaves both switches out: the mode alone gives `fixed` for multichannel, and stereo stays
    // empty instead of being turned off.
    EXPECT_EQ(handlers.applied,
              (std::vector<SpatialAudioSettings>{
                  {.stereo = SpatialAudioMode::headTracked, .multichannel = SpatialAudioMode::headTracked},
                  {.stereo = SpatialAudioMode::off, .multichannel = SpatialAudioMode::off},
                  {.stereo = std::nullopt, .multichannel = SpatialAudioMode::fixed},
              }));
    handlers.applyFailure = "The audio output device is unavailable.";
    // The error thrown while applying must end as a failure code; it must not escape from the
    // driver's run.
    EXPECT_EQ(set(true, IntentSpatialAudioMode::fixed, std::nullopt), failure);
}

TEST(HelperIntentHandlers, RunIntentTakesAnIntentsKeyedFormFromAScript) {
    WexTesting::TemporaryFolder folder;
    // The folder is declared first and the bus second, so the bus is up before either end connects
    // to the session bus, and both outlive the connection and the proxy, which are destroyed
    // earlier.
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    Handlers handlers;
    ScriptingAccessGate gate;
    const auto delegate = std::make_shared<WexloScriptingAccessDelegate>([] { return true; });
    gate.setDelegate(delegate);
    ScriptingConnection scripting{gate, platform::dispatch::DispatchQueue("HelperIntentHandlersTests")};
    // Given the same registry that the fixture filled, and added before `start()` so that the
    // method is there once the connection serves calls.
    addRunIntentMethod(scripting, handlers.registry);
    scripting.start();
    const auto proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), ScriptingConnection::busName(),
                                          ScriptingConnection::objectPath());
    // Sends the text as the method's single string argument and returns the reply as data, where
    // an empty `errorName` means the call was accepted.
    const auto run = [&](const std::string& text) {
        return WexTesting::callPlainMethod(*proxy, ScriptingConnection::interfaceName(), "RunIntent",
                                           [&](sdbus::MethodCall& message) { message << text; });
    };

    GetDevicesListIntent intent;
    // M1 is connected too, so the single H1 expected below also shows that an intent without a
    // device kind does not list mobiles.
    intent.setConnectionState(IntentConnectionFilter::connected);
    const auto answer = run(WexBase::ValueJSON::write(intent.encode()));
    ASSERT_EQ(answer.errorName, "") << answer.errorMessage;
    // An accepted call returns two values, the response code and the response itself as JSON text.
    ASSERT_EQ(answer.values.size(), 2u);
    EXPECT_EQ(answer.values[0].int64Value(), platform::intents::INIntentResponse::codeSuccess);
    // Decoding needs `intentClasses()` to turn the keyed form back into its own response class;
    // the cast below relies on getting that class.
    const auto response = platform::intents::INIntentResponse::decode(WexBase::ValueJSON::read(*answer.values[1].stringValue()),
                                                                      intentClasses());
    EXPECT_EQ(identifiers(std::dynamic_pointer_cast<GetDevicesListIntentResponse>(response)->devices()),
              std::vector<std::string>{"H1"});

    // Text that is no registered intent, and an intent without a handler, are refused.
    const auto wrong = ScriptingConnection::interfaceName() + ".Error.ArgumentsWrong";
    // Well-formed JSON naming an unknown class and text that is not JSON at all get the same error
    // name.
    EXPECT_EQ(run("{\"class\": \"NotAnIntent\", \"properties\": {}}").errorName, wrong);
    EXPECT_EQ(run("not json").errorName, wrong);
    // Every intent has its handler here: Spatial Audio without an output route fails.
    const auto spatialAudio = run(WexBase::ValueJSON::write(GetSpatialAudioModeIntent().encode()));
    // A handler that answers failure is still an accepted call: there is no bus error, and the
    // failure travels in the first value.
    ASSERT_EQ(spatialAudio.errorName, "") << spatialAudio.errorMessage;
    EXPECT_EQ(spatialAudio.values.at(0).int64Value(), platform::intents::INIntentResponse::codeFailure);
    // With the handlers' registrations gone, it has none.
    handlers.registrations.clear();
    // This is the very intent that was accepted just above, so the refusal is due to the cleared
    // registrations alone.
    EXPECT_EQ(run(WexBase::ValueJSON::write(GetSpatialAudioModeIntent().encode())).errorName, wrong);
    // Stops serving while the gate, the handlers and the bus still exist.
    scripting.stop();
}

} // namespace
} // namespace WexloHelper
