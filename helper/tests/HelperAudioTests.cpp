// The helper's audio side over real components: a private PulseAudio daemon,
// python-dbusmock's BlueZ with a paired headset on a private system bus, and
// the HeadsetConnector process the connection spawns on a private session
// bus. A scripting connect goes through the device actions' one-step
// connection and ends with the headset's sink as the default output and
// scripting's current route naming it.
//
// No real A2DP sink can be made for a fake BlueZ headset: the headset's sink
// is a null sink named and labelled as BlueZ's (its address in
// api.bluez5.address), as the headset connection service's own tests do.

#include "helper/Audio/HelperAudio.hpp"
#include "helper/tests/ScriptCommandFixture.hpp"

#include "helper/Scripting/ScriptApplication.hpp"
#include "helper/Scripting/ScriptOperationResult.hpp"

#include "audio/AudioDevice.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/PulseAudioServer.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace WexloHelper {
namespace {

using namespace std::chrono_literals;
using platform::xpc::XPCObject;
using Outcome = ScriptOperationResult::Outcome;

const WexFoundation::WCBluetoothAddress kHeadsetAddress("00:1a:7d:da:71:13");
const std::string kHeadsetSink = "bluez_sink.00_1A_7D_DA_71_13.a2dp_sink";
const std::string kHeadsetSource = "bluez_source.00_1A_7D_DA_71_13.handsfree_head_unit";

// The device checks' answers for a headset the classic client does not know
// (no modes, not connected), with the routes the helper's audio side gives.
struct RoutedFacts final : ScriptDeviceFacts {
    explicit RoutedFacts(HelperScriptAudio audio) : audio(std::move(audio)) {}
    std::optional<ScriptClassicState> classicState(const WexFoundation::WCBluetoothAddress&) const override { return {}; }
    std::vector<WexFoundation::ListeningMode> supportedListeningModes(const WexFoundation::Device&) const override { return {}; }
    bool hasDataConnectionToHost(const WexFoundation::Device&) const override { return false; }
    bool canDisconnect(const WexFoundation::Device&) const override { return false; }
    std::optional<ScriptAudioRoute> currentOutputRoute() const override { return audio.currentOutputRoute(); }
    std::optional<ScriptAudioRoute> currentInputRoute() const override { return audio.currentInputRoute(); }
    bool hasBatteryAlertCapability(const WexFoundation::DeviceDescription&) const override { return false; }
    std::optional<std::string> featureRefusal(WexCore::DeviceSettingsFeature, const WexFoundation::DeviceDescription&) const override {
        return "not in this test";
    }
    HelperScriptAudio audio;
};

class HelperAudioOnSoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WexTesting::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio and pactl are not installed";
        // What the spawned HeadsetConnector inherits.
        environment_.set("WEXLO_HOME", (folder_.path() / "home").string());
        std::filesystem::create_directories(folder_.path() / "home");
        sound_.emplace();
        environment_.set("PULSE_SERVER", sound_->address());
        sound_->loadModule("module-null-sink", "sink_name=speakers sink_properties='device.description=Speakers'");
        sound_->pactl({"set-default-sink", "speakers"});
        bus_.emplace(folder_.path(), "");
        bluez_.emplace();
        bluez_->addAdapter();
        headset_ = bluez_->addDevice("00:1A:7D:DA:71:13", "Buds");
        // Its model, as BlueZ's Modalias gives it to the audio system.
        bluez_->update(headset_, "org.bluez.Device1",
                       {{"Paired", sdbus::Variant(true)},
                        {"Modalias", sdbus::Variant(std::string("bluetooth:v004Cp200Ed0100"))}});
        bluez_->replaceMethod(headset_, "org.bluez.Device1", "Connect", "pass");
        bluez_->replaceMethod(headset_, "org.bluez.Device1", "Disconnect", "pass");
        bluez_->addConnectProfile(headset_);
    }
    void TearDown() override {
        if (audio_) audio_->stop();
        audio_.reset();
        bluez_.reset();
        if (bus_) {
            EXPECT_TRUE(bus_->stop());
        }
    }

    void addHeadsetSink() {
        sound_->loadModule("module-null-sink", "sink_name=" + kHeadsetSink +
                                                   " sink_properties='device.description=Buds device.bus=bluetooth "
                                                   "api.bluez5.address=00:1A:7D:DA:71:13'");
    }
    std::string defaultSink() { return lineOf({"get-default-sink"}); }
    std::string defaultSource() { return lineOf({"get-default-source"}); }
    std::string lineOf(const std::vector<std::string>& arguments) {
        auto line = sound_->pactl(arguments);
        while (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    std::shared_ptr<HelperAudio> activatedAudio() {
        audio_ = std::make_shared<HelperAudio>(HelperAudio::Options{
            .server = sound_->address(), .say = [this](std::string_view line) { said_.push(std::string(line)); }});
        audio_->activate();
        return audio_;
    }

    // The process's main queue, where the router publishes and scripting runs.
    platform::dispatch::DispatchQueue main_{"main"};
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope_ =
        platform::dispatch::mainQueueInstance().install(std::make_shared<platform::dispatch::DispatchQueue>(main_));
    WexTesting::TemporaryFolder folder_;
    WexTesting::ScopedEnvironment environment_;
    std::optional<WexTesting::PulseAudioServer> sound_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::optional<WexTesting::BluezFake> bluez_;
    std::string headset_;
    std::shared_ptr<HelperAudio> audio_;
    WexTesting::Inbox<std::string> said_;
};

// Scripting's connect over the helper's own device actions, as the runtime
// wires them: the device actions' one-step connection is the audio side's.
struct ScriptedConnection : Testing::ScriptingFixture {
    ScriptedConnection(std::shared_ptr<HelperAudio> audio, platform::dispatch::DispatchQueue main)
        : audio(std::move(audio)), main(std::move(main)) {
        remember("reg-1", "Buds", kHeadsetAddress.dataRepresentation());
        makeLive(Testing::device("live-1", "Buds", kHeadsetAddress.dataRepresentation()));
    }

    // Runs ConnectDevice on the main queue and waits for its deferred answer.
    ScriptCommandAnswer connect(const std::string& name, XPCObject::Dictionary options = {}) {
        options["direct"] = XPCObject::string(name);
        main.sync([&] {
            const auto& all = ScriptingCommandMethods::all();
            const auto found =
                std::find_if(all.begin(), all.end(), [](const auto& method) { return method.name == "ConnectDevice"; });
            methods.run(*found, XPCObject::dictionary(std::move(options)),
                        [this](ScriptCommandAnswer answer) { answers.push(std::move(answer)); });
        });
        const auto all = answers.waitFor(1, 60s);
        return all.empty() ? ScriptCommandAnswer{} : all.front();
    }
    std::optional<std::string> currentOutputDeviceName() {
        const auto device = application.currentOutputDevice();
        return device ? std::optional(device->currentDevice().name) : std::nullopt;
    }
    std::optional<std::string> currentInputDeviceName() {
        const auto device = application.currentInputDevice();
        return device ? std::optional(device->currentDevice().name) : std::nullopt;
    }

    std::shared_ptr<HelperAudio> audio;
    platform::dispatch::DispatchQueue main;
    platform::dispatch::ManualClock clock;
    std::shared_ptr<RoutedFacts> routedFacts = std::make_shared<RoutedFacts>(scriptAudio(audio));
    ScriptDeviceActionChecks routedChecks{resolver, routedFacts};
    ScriptDeviceProperties routedProperties{routedChecks, registry, routedFacts};
    std::shared_ptr<WexUI::HelperDeviceActions> deviceActions = WexUI::HelperDeviceActions::make({
        .connectHeadset = headsetConnection(audio),
        .resolve = [feed = feed](const WexUI::HelperDeviceActions::Target& target)
            -> WexBase::Outcome<WexFoundation::WCBluetoothAddress> {
            const auto* id = std::get_if<WexUI::HelperDeviceActions::Target::DeviceID>(&target.value());
            for (const auto& device : feed->allDevices()) {
                if (id && device.id == id->identifier) return WexFoundation::WCBluetoothAddress(device.address);
            }
            return WexUI::DeviceActionsDomain::error(WexUI::DeviceActionsDomain::Code::noDevice, "not a live device");
        },
    });
    std::shared_ptr<const ScriptCommandServices> services = std::make_shared<const ScriptCommandServices>(ScriptCommandServices{
        .resolver = std::shared_ptr<const ScriptDeviceResolver>(std::shared_ptr<void>(), &resolver),
        .checks = std::shared_ptr<const ScriptDeviceActionChecks>(std::shared_ptr<void>(), &routedChecks),
        .facts = routedFacts,
        .classic = std::make_shared<Testing::ScriptedClassicControls>(clock),
        .makeActionsClient =
            [this] {
                return std::make_shared<WexUI::DeviceActionsClient>(deviceActions, main, WexUI::DeviceActionsClient::Options{});
            },
        .favoriteHeadset = [] { return std::optional<WexFoundation::Device>(); },
        .nearestHeadset = [] { return std::optional<WexFoundation::Device>(); },
        .runAction = [](std::string_view) {},
        .applySpatialAudioSettings = scriptAudio(audio).applySpatialAudioSettings,
        .batteries = nullptr,
    });
    ScriptingCommandMethods methods{services};
    ScriptApplication application{{.services = services,
                                    .properties = &routedProperties,
                                    .audioInputLockEnabled = [] { return false; },
                                    .desktopWidgetsFloating = [] { return false; }}};
    WexTesting::Inbox<ScriptCommandAnswer> answers;
};

TEST_F(HelperAudioOnSoundServer, AScriptedConnectMakesTheHeadsetsSinkTheDefaultAndTheCurrentRoute) {
    addHeadsetSink();
    const auto audio = activatedAudio();
    ScriptedConnection scripting(audio, main_);
    // The speakers are the route before: no device of scripting's.
    ASSERT_TRUE(WexTesting::BluezFake::eventually([&] { return audio->currentOutputRoute().has_value(); }));
    EXPECT_EQ(scripting.currentOutputDeviceName(), std::nullopt);

    const auto answer = scripting.connect("Buds");
    ASSERT_TRUE(answer.result) << (answer.error ? answer.error->text : "no answer");
    EXPECT_EQ(*answer.result,
              (ScriptOperationResult{.outcome = Outcome::applied, .targetID = "reg-1", .connected = true}.asScriptRecord()));
    EXPECT_EQ(defaultSink(), kHeadsetSink);
    // BlueZ was asked to connect the headset once, by the HeadsetConnector process.
    EXPECT_EQ(bluez_->calls(headset_, "Connect").size(), 1U);
    EXPECT_TRUE(WexTesting::BluezFake::eventually([&] { return scripting.currentOutputDeviceName() == "Buds"; }))
        << "current output: " << scripting.currentOutputDeviceName().value_or("none");
    const auto route = audio->currentOutputRoute();
    ASSERT_TRUE(route);
    EXPECT_EQ(route->name, "Buds");
    EXPECT_EQ(route->address, kHeadsetAddress.dataRepresentation());
    // The audio system took the headset's model from BlueZ's paired devices.
    ASSERT_TRUE(route->underlyingDevice);
    EXPECT_EQ(route->underlyingDevice->modelUID(), "200e 004c");
    // The sound server renders no Spatial Audio: the route says so, and so do the intents' answers.
    EXPECT_FALSE(route->supportsSpatialAudio());
    EXPECT_TRUE(said_.values().empty());
}

// The request's microphone state is the route request's input handling;
// the ToggleMicInput action's switch takes the input back to the fallback.
TEST_F(HelperAudioOnSoundServer, AConnectWithTheMicrophoneOnMakesItTheDefaultInputUntilItIsToggled) {
    addHeadsetSink();
    sound_->loadModule("module-remap-source",
                       "master=speakers.monitor source_name=mic source_properties='device.description=Microphone'");
    sound_->pactl({"set-default-source", "mic"});
    sound_->loadModule("module-remap-source", "master=" + kHeadsetSink + ".monitor source_name=" + kHeadsetSource +
                                                  " source_properties='device.description=Buds device.bus=bluetooth "
                                                  "api.bluez5.address=00:1A:7D:DA:71:13'");
    const auto audio = activatedAudio();
    ScriptedConnection scripting(audio, main_);
    ASSERT_TRUE(WexTesting::BluezFake::eventually([&] { return audio->currentInputRoute().has_value(); }));

    const auto answer = scripting.connect("Buds", {{"microphone enabled", XPCObject::boolean(true)}});
    ASSERT_TRUE(answer.result) << (answer.error ? answer.error->text : "no answer");
    EXPECT_EQ(*answer.result,
              (ScriptOperationResult{.outcome = Outcome::applied, .targetID = "reg-1", .connected = true}.asScriptRecord()));
    EXPECT_EQ(defaultSink(), kHeadsetSink);
    EXPECT_EQ(defaultSource(), kHeadsetSource);
    EXPECT_TRUE(WexTesting::BluezFake::eventually([&] { return scripting.currentInputDeviceName() == "Buds"; }));

    audio->toggleMicInput(kHeadsetAddress);
    EXPECT_EQ(defaultSource(), "mic");
    EXPECT_TRUE(WexTesting::BluezFake::eventually([&] { return !scripting.currentInputDeviceName(); }));
    audio->toggleMicInput(kHeadsetAddress);
    EXPECT_EQ(defaultSource(), kHeadsetSource);
}

// Records the modes the router sets, as the classic client would set them.
struct RecordingListeningModes final : WexFoundation::DeviceListeningModeController {
    void setListeningMode(const WexFoundation::WCBluetoothAddress& address, WexFoundation::ListeningMode mode) override {
        sets.push(address.stringRepresentation() + " " + std::to_string(WexFoundation::rawValue(mode)));
    }
    WexTesting::Inbox<std::string> sets;
};

TEST_F(HelperAudioOnSoundServer, AConnectsListeningModeGoesToTheClassicClientOnceTheHeadsetIsTheRoute) {
    addHeadsetSink();
    const auto modes = std::make_shared<RecordingListeningModes>();
    const auto audio = std::make_shared<HelperAudio>(HelperAudio::Options{.server = sound_->address(), .listeningModes = [modes] {
        return std::shared_ptr<WexFoundation::DeviceListeningModeController>(modes);
    }});
    audio->activate();
    WexAudio::AudioRouteRequest::Options options;
    options.listeningMode = WexFoundation::ListeningMode::noiseCancellation;
    audio->connect(kHeadsetAddress, options);
    EXPECT_EQ(defaultSink(), kHeadsetSink);
    EXPECT_EQ(modes->sets.values(),
              std::vector<std::string>{kHeadsetAddress.stringRepresentation() + " " +
                                       std::to_string(WexFoundation::rawValue(WexFoundation::ListeningMode::noiseCancellation))});
    audio->stop();
}

// The audio input lock over the server's default input: a headset's
// connection that makes its microphone the default (the sound server's
// switch on connect, done here with pactl) gives the input back.
class InputLockOnSoundServer : public HelperAudioOnSoundServer {
protected:
    void SetUp() override {
        HelperAudioOnSoundServer::SetUp();
        if (IsSkipped()) return;
        addHeadsetSink();
        sound_->loadModule("module-remap-source",
                           "master=speakers.monitor source_name=mic source_properties='device.description=Microphone'");
        sound_->loadModule("module-remap-source", "master=" + kHeadsetSink + ".monitor source_name=" + kHeadsetSource +
                                                      " source_properties='device.description=Buds device.bus=bluetooth "
                                                      "api.bluez5.address=00:1A:7D:DA:71:13'");
        sound_->pactl({"set-default-source", "mic"});
    }
    void TearDown() override {
        if (audio_) audio_->stop();
        HelperAudioOnSoundServer::TearDown();
    }

    std::shared_ptr<HelperAudio> lockedAudio() {
        audio_ = std::make_shared<HelperAudio>(HelperAudio::Options{
            .server = sound_->address(),
            .say = [this](std::string_view line) { said_.push(std::string(line)); },
            .inputLockSettings =
                [this] {
                    const std::lock_guard guard(settingsLock_);
                    return settings_;
                },
            .inputLockRestored = [this](const std::string& name) { restored_.push(name); }});
        audio_->activate();
        return audio_;
    }
    void setSettings(HelperInputLock::Settings settings) {
        {
            const std::lock_guard guard(settingsLock_);
            settings_ = std::move(settings);
        }
        audio_->inputLockSettingsChanged();
    }
    std::optional<std::string> routedInputName() {
        const auto route = audio_ ? audio_->currentInputRoute() : std::nullopt;
        return route ? std::optional(route->name) : std::nullopt;
    }

    std::mutex settingsLock_;
    HelperInputLock::Settings settings_;
    WexTesting::Inbox<std::string> restored_;
};

// The first present device of the chosen one and the second chosen one is kept.
TEST_F(InputLockOnSoundServer, AHeadsetThatTakesTheInputGivesItBackToTheLockedMicrophone) {
    settings_ = {.enabled = true, .primary = "no-such-microphone", .secondary = "mic"};
    const auto audio = lockedAudio();
    ASSERT_TRUE(WexTesting::BluezFake::eventually([&] { return routedInputName() == "Microphone"; }));

    sound_->pactl({"set-default-source", kHeadsetSource});
    EXPECT_EQ(restored_.waitFor(1, 20s), std::vector<std::string>{"Microphone"});
    EXPECT_EQ(defaultSource(), "mic");
    EXPECT_TRUE(WexTesting::BluezFake::eventually([&] { return routedInputName() == "Microphone"; }))
        << "routed input: " << routedInputName().value_or("none");
    // The chosen headset, present, comes first; the lock takes it at once.
    setSettings({.enabled = true, .primary = "00-1A-7D-DA-71-13:input", .secondary = "mic"});
    EXPECT_EQ(restored_.waitFor(2, 20s), (std::vector<std::string>{"Microphone", "Buds"}));
    EXPECT_EQ(defaultSource(), kHeadsetSource);
    EXPECT_TRUE(said_.values().empty()) << said_.values().front();
}

// While off it moves nothing, a chosen device or not; turned on with
// nothing chosen, it keeps the input that was the default while it was off.
TEST_F(InputLockOnSoundServer, WithoutAChosenDeviceItKeepsTheInputItFoundWhenItWentOn) {
    settings_ = {.enabled = false, .primary = "mic"};
    const auto audio = lockedAudio();
    sound_->pactl({"set-default-source", kHeadsetSource});
    ASSERT_TRUE(WexTesting::BluezFake::eventually([&] { return routedInputName() == "Buds"; }));
    // Mostly the lock has had this change's announcement by now, with the
    // settings of the time (off); the router may see the sound server's
    // change before it is announced, and then the lock going on reads it.
    main_.sync([] {});
    setSettings({.enabled = true});

    sound_->pactl({"set-default-source", "mic"});
    // Had the lock moved the input while off, its first restoration would be the microphone.
    EXPECT_EQ(restored_.waitFor(1, 20s), std::vector<std::string>{"Buds"});
    EXPECT_EQ(defaultSource(), kHeadsetSource);
}

TEST_F(HelperAudioOnSoundServer, AHeadsetWhoseSinkNeverComesFailsWithTheServicesReason) {
    const auto audio = activatedAudio();
    ScriptedConnection scripting(audio, main_);
    const auto answer = scripting.connect("Buds");
    ASSERT_TRUE(answer.result);
    EXPECT_EQ(*answer.result, (ScriptOperationResult{.outcome = Outcome::failed,
                                                     .targetID = "reg-1",
                                                     .reason = "Timed out waiting for output device with address 00:1a:7d:da:71:13",
                                                     .connected = false}
                                   .asScriptRecord()));
    EXPECT_EQ(defaultSink(), "speakers");
    EXPECT_EQ(scripting.currentOutputDeviceName(), std::nullopt);
}

TEST(HelperAudio, WithoutASoundServerItSaysSoAndAnswersWithoutARoute) {
    WexTesting::TemporaryFolder folder;
    WexTesting::Inbox<std::string> said;
    std::vector<std::string> attempts;
    HelperAudio audio({.server = "unix:" + (folder.path() / "no-server").string(),
                       .say = [&](std::string_view line) { said.push(std::string(line)); },
                       .serverWait = 200ms,
                       .connectHeadset = [&](const WexFoundation::WCBluetoothAddress& address) {
                           attempts.push_back(address.stringRepresentation());
                       }});
    audio.activate();
    EXPECT_EQ(said.values(),
              std::vector<std::string>{"no sound server: audio routing waits for one (PulseAudio or PipeWire's pulse server)"});
    ASSERT_TRUE(audio.router());
    EXPECT_EQ(audio.currentOutputRoute(), std::nullopt);
    EXPECT_EQ(audio.currentOutputRouteAddress(), std::nullopt);
    // The attempt is made; no route turns up for the headset on no server.
    EXPECT_THROW(audio.connect(kHeadsetAddress, {}), WexAudio::AudioRouter::RouteError);
    EXPECT_EQ(attempts, std::vector<std::string>{kHeadsetAddress.stringRepresentation()});

    audio.stop();
    EXPECT_FALSE(audio.router());
    // Never activated: a connection waits for the activation at most its bound.
    HelperAudio idle({.activationWait = 50ms});
    try {
        idle.connect(kHeadsetAddress, {});
        ADD_FAILURE() << "connected without a router";
    } catch (const WexBase::Error& error) {
        EXPECT_EQ(error.errorDescription(), "The helper's audio router is not running.");
    }
    try {
        audio.connect(kHeadsetAddress, {});
        ADD_FAILURE() << "connected without a router";
    } catch (const WexBase::Error& error) {
        EXPECT_EQ(error.errorDescription(), "The helper's audio router is not running.");
    }
    EXPECT_EQ(attempts.size(), 1U);
}

} // namespace
} // namespace WexloHelper
