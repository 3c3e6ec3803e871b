/*
 * Drives the router over two built-in devices and a headset in the simulated audio system and
 * checks what it writes back. The cases cover muting, look-ups by address, ID and scope, switching
 * the default device to a headset and back to a fallback, route updates and listening modes. A
 * case puts values into system_, calls activate() where it needs populated routes, then calls
 * router_ and reads the outcome from the system's defaults, its list of writes or the device
 * objects. That list grows through a case, so counts are compared with an earlier snapshot or
 * taken for a device the case itself never made the default.
 */
#include "audio/tests/AudioRouterTestFixture.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"

namespace WexAudio::testing {
namespace {

using WexFoundation::WCBluetoothAddress;
using RouteScope = AudioRoute::Scope;

// These six bytes must stay equal to the text before the colon in the headset UIDs below,
// AA-BB-CC-DD-EE-01, because the look-ups match a device by the address found for it.
const WexBase::Data kHeadsetBytes{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01};
const WCBluetoothAddress kHeadset(kHeadsetBytes);

// The devices are added by member initialisers, so they exist before a test body starts but after
// the base fixture has built router_. No default is set and nothing is reported: a test does both
// itself where it needs them. The declaration order matters, since look-ups with several matches
// return the device added first.
class RouterDevices : public AudioRouterTest {
protected:
    ObjectID builtInOutput_ = addOutput("speakers");
    ObjectID builtInInput_ = addInput("mic");
    ObjectID headsetOutput_ = addOutput("AA-BB-CC-DD-EE-01:output", fourCharCode("blue"));
    ObjectID headsetInput_ = addInput("AA-BB-CC-DD-EE-01:input", fourCharCode("blue"));

    // Compares the raw bytes written to the system object, so a write counts even if the device is
    // gone by then or the default has moved on since.
    std::size_t defaultWrites(platform::audio::FourCharCode selector, ObjectID id) {
        std::size_t count = 0;
        for (const auto& write : system_->writes()) {
            if (write.object == platform::audio::kSystemObject && write.address.selector == selector &&
                write.value == platform::audio::bytesOf(id)) {
                ++count;
            }
        }
        return count;
    }
    // Dereferences the optional without a check, so the volume must be readable in that scope; do
    // not call it after failReads() on the same property.
    float volumeOf(ObjectID id, Scope scope) { return *device(id)->virtualMainVolume(scope); }
};

// Walks one device through the life of the remembered volume: muting stores 0.6 and sets the
// volume to 0, unmuting writes 0.6 back, and a later mute with an unreadable volume erases the
// entry.
TEST_F(RouterDevices, MuteToggleRemembersAndRestoresTheVolume) {
    const auto speakers = device(builtInOutput_);
    setVolume(builtInOutput_, scope::kOutput, 0.6F, false);
    router_->toggleMute(*speakers, 0, Scope::output);
    EXPECT_EQ(speakers->isMuted(0, Scope::output), true);
    EXPECT_FLOAT_EQ(volumeOf(builtInOutput_, Scope::output), 0.0F);
    EXPECT_EQ(router_->deviceVolumeBeforeMuting(builtInOutput_), 0.6F);
    router_->toggleMute(*speakers, 0, Scope::output);
    EXPECT_EQ(speakers->isMuted(0, Scope::output), false);
    EXPECT_FLOAT_EQ(volumeOf(builtInOutput_, Scope::output), 0.6F);
    EXPECT_EQ(router_->deviceVolumeBeforeMuting(builtInOutput_), 0.6F);  // the entry stays

    // Muted by someone else: unmuting leaves the volume alone.
    const auto microphone = device(builtInInput_);
    // The mute is set behind the router's back, so the router has no remembered volume for the
    // microphone. The 0.3 set next must therefore survive the unmute.
    system_->setValue(builtInInput_, {selector::kMute, scope::kInput}, std::uint32_t{1}, true);
    setVolume(builtInInput_, scope::kInput, 0.3F, false);
    router_->toggleMute(*microphone, 0, Scope::input);
    EXPECT_EQ(microphone->isMuted(0, Scope::input), false);
    EXPECT_FLOAT_EQ(volumeOf(builtInInput_, Scope::input), 0.3F);

    // An unreadable volume forgets the remembered one; unmuting then restores nothing.
    system_->failReads(builtInOutput_, {selector::kVirtualMainVolume, scope::kOutput}, platform::audio::AudioObjectError::Code::badObject);
    router_->toggleMute(*speakers, 0, Scope::output);
    // The entry still held 0.6 from the first mute. Dropping it keeps a later unmute from
    // restoring a stale volume, while the mute itself still goes through.
    EXPECT_EQ(router_->deviceVolumeBeforeMuting(builtInOutput_), std::nullopt);
    EXPECT_EQ(speakers->isMuted(0, Scope::output), true);

    // No settable mute: nothing changes.
    system_->setValue(headsetOutput_, {selector::kMute, scope::kOutput}, std::uint32_t{0}, false);
    router_->toggleMute(*device(headsetOutput_), 0, Scope::output);
    EXPECT_EQ(device(headsetOutput_)->isMuted(0, Scope::output), false);
}

// Neither activate() nor a report has run here, so the toggles have to work from the defaults held
// by the system. Without a default output the speakers stay untouched; with the microphone as
// default input the same kind of call mutes it.
TEST_F(RouterDevices, DefaultMuteTogglesNeedADefaultDevice) {
    router_->toggleOutputMuted();
    EXPECT_EQ(device(builtInOutput_)->isMuted(0, Scope::output), false);
    setDefault(selector::kDefaultInput, builtInInput_, false);
    router_->toggleInputMuted();
    EXPECT_EQ(device(builtInInput_)->isMuted(0, Scope::input), true);
}

TEST_F(RouterDevices, DeviceLookUps) {
    // Both headset devices match the address in the global scope, and the output wins because it
    // was added before the input. Asking for the input scope leaves just the other one.
    EXPECT_EQ(router_->lookupAudioDevice(kHeadset, Scope::global)->id(), headsetOutput_);
    EXPECT_EQ(router_->lookupAudioDevice(kHeadset, Scope::input)->id(), headsetInput_);
    EXPECT_EQ(router_->lookupAudioDevice(WCBluetoothAddress(WexBase::Data{1, 2, 3, 4, 5, 6}), Scope::output), nullptr);

    // An expected value of 0 stands for a null result, as the loop maps a missing device to 0
    // before comparing.
    struct Case {
        std::optional<WCBluetoothAddress> address;
        std::optional<std::uint32_t> objectID;
        Scope scope;
        ObjectID expected;
    };
    // Address and ID are alternatives tested device by device in list order: speakers, mic,
    // headset output, headset input. With the headset address and the mic's ID the mic comes first
    // and wins; with the headset input's ID the headset output already matches by address. The
    // scope filters as well, so the mic is not found for output and nothing is found for
    // playthrough.
    for (const auto& [address, objectID, scope, expected] : std::vector<Case>{
             {std::nullopt, builtInInput_, Scope::input, builtInInput_},
             {std::nullopt, builtInInput_, Scope::output, 0},
             {std::nullopt, builtInInput_, Scope::global, builtInInput_},
             {kHeadset, std::nullopt, Scope::output, headsetOutput_},
             // The earlier device that matches by address wins over a later one by ID.
             {kHeadset, builtInInput_, Scope::global, builtInInput_},
             {kHeadset, headsetInput_, Scope::global, headsetOutput_},
             {kHeadset, builtInOutput_, Scope::playthrough, 0},
         }) {
        const auto found = router_->audioDevice(address, objectID, scope);
        EXPECT_EQ(found ? found->id() : 0, expected) << (objectID ? *objectID : 0);
    }
}

// Routes exist once the router has populated them, which is why the same question gets false
// before activate() and true after it.
TEST_F(RouterDevices, RouteLookUps) {
    EXPECT_FALSE(router_->isRouteAvailable(kHeadset));
    activate();
    EXPECT_TRUE(router_->isRouteAvailable(kHeadset));
    EXPECT_EQ(router_->route(kHeadset, RouteScope::input)->id, headsetInput_);

    // A second device of the same headset and direction: the first listed wins.
    const auto second = addOutput("AA-BB-CC-DD-EE-01:other", fourCharCode("blue"));
    // addOutput() reports nothing to the router, so the new device has to be brought into the
    // routes by hand.
    router_->populateRoutes();
    EXPECT_EQ(router_->lookupRoute(kHeadset, RouteScope::output)->id, headsetOutput_);

    // The default already is the headset: the route comes from that device.
    setDefault(selector::kDefaultOutput, second);
    // lookupRoute() just gave headsetOutput_ for this address, but route() looks at the current
    // default first and so returns the second device.
    EXPECT_EQ(router_->route(kHeadset, RouteScope::output)->id, second);

    // Unknown address: repopulates once and finds nothing.
    EXPECT_FALSE(router_->route(WCBluetoothAddress(WexBase::Data{1, 2, 3, 4, 5, 6}), RouteScope::output));
    // The default output is still the second device, whose UID carries the same address as the
    // first.
    EXPECT_EQ(router_->fetchCurrentOutputDeviceAddress(), kHeadsetBytes);
}

// The microphone is the default before activation, so the first toggle has a device to leave and
// the second one a device to return to.
TEST_F(RouterDevices, TogglingInputSwitchesBetweenHeadsetAndFallback) {
    setDefault(selector::kDefaultInput, builtInInput_, false);
    activate();
    router_->toggleInputRouted(kHeadset);
    EXPECT_EQ(defaultOf(selector::kDefaultInput), headsetInput_);
    EXPECT_TRUE(router_->isInputEnabledForBluetoothDeviceRoute().value());

    // Disabling writes only the fallback, never the headset again.
    const auto headsetWrites = defaultWrites(selector::kDefaultInput, headsetInput_);
    router_->toggleInputRouted(kHeadset);
    EXPECT_EQ(defaultOf(selector::kDefaultInput), builtInInput_);
    // The equal count shows that the headset was not written in passing; checking the final
    // default alone would miss a brief write to it.
    EXPECT_EQ(defaultWrites(selector::kDefaultInput, headsetInput_), headsetWrites);
    EXPECT_FALSE(router_->isInputEnabledForBluetoothDeviceRoute().value());

    // Reaching ADD_FAILURE means that nothing was thrown. An exception of another type is not
    // caught here and fails the test as well.
    try {
        router_->toggleInputRouted(WCBluetoothAddress(WexBase::Data{1, 2, 3, 4, 5, 6}));
        ADD_FAILURE() << "no error";
    } catch (const AudioRouter::RouteError& error) {
        EXPECT_EQ(error.errorDescription(), "Couldn't find input device route.");
    }
}

// Calls the static choice directly, so the router's own state plays no part. The recorded device
// wins even if it is absent from the list; a recorded device with the address being left is passed
// over, and the list is searched instead.
TEST_F(RouterDevices, FallbackChoice) {
    const auto headset = device(headsetInput_);
    const auto builtIn = device(builtInInput_);
    const auto otherHeadset = device(addInput("AA-BB-CC-DD-EE-02:input", fourCharCode("blue")));
    struct Case {
        std::string name;
        std::shared_ptr<AudioDevice> away;
        std::shared_ptr<AudioDevice> recorded;
        std::vector<std::shared_ptr<AudioDevice>> devices;
        std::shared_ptr<AudioDevice> expected;
    };
    for (const auto& [name, away, recorded, devices, expected] : std::vector<Case>{
             {"recorded", headset, builtIn, {headset, otherHeadset}, builtIn},
             {"recorded is the same headset", headset, headset, {headset, builtIn}, builtIn},
             {"only the headset", headset, nullptr, {headset}, nullptr},
             {"away without address takes only addressed devices", builtIn, nullptr, {builtIn, headset}, headset},
         }) {
        // Compares pointers, which works because the table holds copies of the same shared
        // pointers throughout.
        EXPECT_EQ(AudioRouter::fallbackDevice(*away, recorded, devices), expected) << name;
    }
}

TEST_F(RouterDevices, DisablingWithoutFallbackLeavesTheDefaultWhereItWas) {
    // With the built-in microphone gone, the headset is the one input left, and it is the device
    // being switched off, so no fallback can be found.
    system_->removeObject(builtInInput_);
    for (const ObjectID before : {headsetInput_, platform::audio::kUnknownObject}) {
        setDefault(selector::kDefaultInput, before, false);
        // Taken after setDefault(), so that the comparison covers just what setInputEnabled()
        // does. The count also catches a write of the unchanged value, which the check of the
        // default would let pass.
        const auto writes = system_->writes().size();
        router_->setInputEnabled(false, device(headsetInput_));
        EXPECT_EQ(defaultOf(selector::kDefaultInput), before);
        EXPECT_EQ(system_->writes().size(), writes);
    }
}

// The recorded device is used without asking whether it still exists. The first half returns to
// the speakers; the second records a device, removes it and still expects one write of its ID.
TEST_F(RouterDevices, DisablingOutputGoesBackToTheRecordedDeviceEvenWhenItIsGone) {
    setDefault(selector::kDefaultOutput, headsetOutput_, false);
    activate();
    router_->setDevicesBeforeRouteChange(nullptr, device(builtInOutput_));
    // Dereferencing is valid because the headset became the default output before activate() and
    // so is the current route.
    const auto route = *router_->currentOutputRoute().value();
    router_->setOutputEnabled(false, route);
    EXPECT_EQ(defaultOf(selector::kDefaultOutput), builtInOutput_);

    const auto unplugged = addOutput("usb");
    // The device object has to be fetched while the device is still present, thus before
    // removeObject().
    router_->setDevicesBeforeRouteChange(nullptr, device(unplugged));
    system_->removeObject(unplugged);
    setDefault(selector::kDefaultOutput, headsetOutput_, false);
    router_->setOutputEnabled(false, route);
    EXPECT_EQ(defaultWrites(selector::kDefaultOutput, unplugged), 1U);
}

// The cases share one system and run in order: the first three must leave the speakers as default,
// and the last one moves it to the headset. Whatever route is passed, volume and mute land on the
// device that is the default afterwards.
TEST_F(RouterDevices, UpdateRouteSwitchesOnlyWhenNeededAndSetsTheDefaultDevice) {
    setDefault(selector::kDefaultOutput, builtInOutput_, false);
    activate();
    const AudioRoute headset(device(headsetOutput_), RouteScope::output);
    const auto current = *router_->currentOutputRoute().value();
    struct Case {
        std::string name;
        AudioRoute route;
        std::optional<bool> isEnabled;
        ObjectID defaultAfter;
    };
    for (const auto& [name, route, isEnabled, defaultAfter] : std::vector<Case>{
             {"already current", current, true, builtInOutput_},
             {"disable a route that is not current", headset, false, builtInOutput_},
             {"no switch asked", headset, std::nullopt, builtInOutput_},
             {"enable another", headset, true, headsetOutput_},
         }) {
        router_->updateRoute(route, RouteScope::output, 0.2F, true, isEnabled);
        router_->waitUntilIdleForTesting();
        EXPECT_EQ(defaultOf(selector::kDefaultOutput), defaultAfter) << name;
        // The volume reads 0.2 although the device is muted: updateRoute() applies both values as
        // given, whereas toggleMute() takes the volume to 0.
        EXPECT_FLOAT_EQ(volumeOf(defaultAfter, Scope::output), 0.2F) << name;
        EXPECT_EQ(device(defaultAfter)->isMuted(0, Scope::output), true) << name;
        // Moves the volume away from 0.2, so that the next case cannot pass on the value left by
        // this one.
        setVolume(defaultAfter, scope::kOutput, 0.5F, false);
    }
}

// Only the system output has a default here, no ordinary output and no input. The volume therefore
// reaches the speakers through the system output, while the input scope has nothing to fall back
// on and throws.
TEST_F(RouterDevices, UpdateRouteRunsOnTheMainQueueAndFallsBackToTheSystemOutput) {
    setDefault(selector::kDefaultSystemOutput, builtInOutput_, false);
    activate();
    const AudioRoute headset(device(headsetOutput_), RouteScope::output);
    // From the main queue: reads its published values inline instead of waiting for itself.
    main_->sync([&] { router_->updateRoute(headset, RouteScope::output, 0.7F, false, std::nullopt); });
    EXPECT_FLOAT_EQ(volumeOf(builtInOutput_, Scope::output), 0.7F);

    try {
        router_->updateRoute(headset, RouteScope::input, 0.7F, false, std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const LodoFoundation::TextError& error) {
        EXPECT_EQ(error.errorDescription(), "Couldn't find input device");
    }
}

// Keeps the calls in order instead of acting on them, so a test can check both what arrived and
// that nothing else did.
class RecordingListeningModes final : public WexFoundation::DeviceListeningModeController {
public:
    void setListeningMode(const WCBluetoothAddress& address, WexFoundation::ListeningMode mode) override {
        calls.emplace_back(address, mode);
    }
    std::vector<std::pair<WCBluetoothAddress, WexFoundation::ListeningMode>> calls;
};

// The controller is checked before the address. The headset has an address and fails for want of a
// controller; the speakers are tried once the controller is set, so their missing address is the
// sole cause left.
TEST_F(RouterDevices, ListeningModeNeedsAControllerAndAnAddress) {
    const AudioRoute headset(device(headsetOutput_), RouteScope::output);
    const AudioRoute speakers(device(builtInOutput_), RouteScope::output);
    const auto expectError = [&](const AudioRoute& route, const std::string& text) {
        try {
            router_->updateListeningMode(route, WexFoundation::ListeningMode::transparency);
            ADD_FAILURE() << text;
        } catch (const LodoFoundation::TextError& error) {
            EXPECT_EQ(error.errorDescription(), text);
        }
    };
    expectError(headset, "Listening mode controller not available");
    const auto controller = std::make_shared<RecordingListeningModes>();
    router_->setListeningModeController(controller);
    expectError(speakers, "Can't set listening mode on route without an address");
    router_->updateListeningMode(headset, WexFoundation::ListeningMode::transparency);
    // One call in total also shows that the failed attempt with the speakers never reached the
    // controller. It is an ASSERT because the next line indexes the list.
    ASSERT_EQ(controller->calls.size(), 1U);
    EXPECT_EQ(controller->calls[0].first, kHeadset);
}

} // namespace
} // namespace WexAudio::testing
