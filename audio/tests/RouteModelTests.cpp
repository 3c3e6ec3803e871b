/*
 * Checks how an audio device becomes plain route data: a Bluetooth address parsed from its UID, an
 * AudioRoute filled from its properties, and descriptors built from such routes. The tests write
 * properties into an in-memory audio system first and construct the route afterwards, because a
 * route holds the values read at its construction. The last test covers route requests and their
 * options, which are plain values and need no device.
 */
#include "audio/Routes/AudioDeviceBluetoothAddress.hpp"
#include "audio/Routes/AudioDeviceDescriptorSnapshot.hpp"
#include "audio/Routes/AudioRoute.hpp"
#include "audio/Routes/AudioRouteRequest.hpp"
#include "audio/tests/AudioTestFixture.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"

#include <unordered_set>

namespace WexAudio::testing {
namespace {

using WexFoundation::ListeningMode;
using Transport = WexFoundation::AudioDeviceDescriptor::Transport;

class RouteModel : public AudioLayerTest {
protected:
    // The audio system hands out an object ID, and the pool turns that ID into the AudioDevice
    // that the tests use. Later property changes go through the system with the same ID.
    std::shared_ptr<AudioDevice> addDevice(InMemoryAudioObjectSystem::DeviceSpec spec) {
        return pool_->device(system_->addDevice(spec));
    }
    // The transport matters as much as the UID: without a Bluetooth transport the UID is not
    // parsed for an address.
    std::shared_ptr<AudioDevice> bluetoothDevice(const std::string& uid) {
        return addDevice({.uid = uid, .name = "Buds", .transport = fourCharCode("blue"), .outputChannels = 2});
    }

};

TEST_F(RouteModel, BluetoothAddressComesFromBluetoothUIDsOnlyAndOnlySuccessIsCached) {
    struct Case {
        std::string uid;
        platform::audio::FourCharCode transport;
        std::optional<WexBase::Data> expected;
    };
    const WexBase::Data bytes{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    // An address needs exactly six groups of two hex digits, in either case, and the part from the
    // colon on may be absent. So "aa-bb-cc-dd-ee-ff" gives the six bytes, while five or seven
    // groups, an empty group, "GG", "+F" and the three-digit "1FF" give nothing. The last two rows
    // have a well-formed UID and fail on their transport alone.
    for (const auto& [uid, transport, expected] : std::vector<Case>{
             {"aa-bb-cc-dd-ee-ff", fourCharCode("blue"), bytes},
             {"AA-BB-CC-DD-EE-FF:output", fourCharCode("blea"), bytes},
             {"AA-BB-CC-DD-EE:output", fourCharCode("blue"), std::nullopt},
             {"AA-BB-CC-DD-EE-FF-00:output", fourCharCode("blue"), std::nullopt},
             {"AA-BB-CC-DD-EE-GG:output", fourCharCode("blue"), std::nullopt},
             {"AA--CC-DD-EE-FF:output", fourCharCode("blue"), std::nullopt},
             {"AA-BB-CC-DD-EE-+F:output", fourCharCode("blue"), std::nullopt},
             {"AA-BB-CC-DD-EE-1FF:input", fourCharCode("blue"), std::nullopt},
             {"AA-BB-CC-DD-EE-FF:output", fourCharCode("usb "), std::nullopt},
             {"AA-BB-CC-DD-EE-FF:output", fourCharCode("bltn"), std::nullopt},
         }) {
        // Several rows share one UID, so each row gets a new device. A cached address from an
        // earlier row would otherwise hide a wrong result.
        const auto device = addDevice({.uid = uid, .name = "D", .transport = transport, .outputChannels = 2});
        EXPECT_EQ(bluetoothAddress(*device), expected) << uid;
        // Counted after the first look-up, so that the comparison below sees just the reads of the
        // second.
        const auto reads = system_->readCount(device->id(), selector::kUID);
        EXPECT_EQ(bluetoothAddress(*device), expected) << uid;
        // A found address answers from the cache; a failed look-up parses again.
        const bool readAgain = system_->readCount(device->id(), selector::kUID) > reads;
        // With "GG" on "blue" the second look-up reads the UID again. With "usb " it does not,
        // because the transport rules the device out before the UID is needed. With a found
        // address the cache answers.
        EXPECT_EQ(readAgain, !expected.has_value() && (transport == fourCharCode("blue"))) << uid;
    }
}

TEST_F(RouteModel, CachedAddressOutlivesAUIDChange) {
    const auto device = bluetoothDevice("00-1A-7D-DA-71-13:output");
    ASSERT_TRUE(bluetoothAddress(*device));
    // The new UID is itself a well-formed address, so getting the old bytes back proves that the
    // cache answered and not a failed parse.
    system_->setProperty(device->id(), {selector::kUID}, platform::audio::bytesOf(std::string("11-11-11-11-11-11")));
    EXPECT_EQ(bluetoothAddress(*device), (WexBase::Data{0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x13}));
}

TEST_F(RouteModel, SnapshotReadsTheDeviceWithItsFallbacks) {
    const auto device = bluetoothDevice("00-1A-7D-DA-71-13:output");
    system_->setValue(device->id(), {fourCharCode("spav")}, std::uint32_t{1});
    system_->setValue(device->id(), {fourCharCode("advl")}, std::uint32_t{0});
    system_->setValue(device->id(), {selector::kVirtualMainVolume, scope::kOutput}, 0.25F);
    // Any non-zero value counts as muted; 7 is used so that a comparison with exactly 1 would fail
    // the check below.
    system_->setValue(device->id(), {selector::kMute, scope::kOutput}, std::uint32_t{7});

    const AudioRoute route(device, AudioRoute::Scope::output);
    EXPECT_EQ(route.id, device->id());
    EXPECT_EQ(route.uid, "00-1A-7D-DA-71-13:output");
    EXPECT_EQ(route.name, "Buds");
    EXPECT_EQ(route.addressString(), "00:1a:7d:da:71:13");
    EXPECT_FLOAT_EQ(route.volume, 0.25F);
    EXPECT_TRUE(route.isMuted);
    EXPECT_TRUE(route.cachedSupportsSpatialAudio);
    EXPECT_FALSE(route.cachedAdaptiveVolumeEnabled);
    // The side is part of the unique ID, so the input and output routes of one device, which share
    // an object ID, stay distinct.
    EXPECT_EQ(route.uniqueID(), std::to_string(device->id()) + "-Output");

    // The input side of an output-only USB device: no volume, no mute, no address.
    const auto usb = addDevice({.uid = "AA-BB-CC-DD-EE-FF:output", .name = "U", .transport = fourCharCode("usb "),
                                .outputChannels = 2});
    const AudioRoute input(usb, AudioRoute::Scope::input);
    EXPECT_FLOAT_EQ(input.volume, 0.0F);
    EXPECT_FALSE(input.isMuted);
    // The UID has the form of a Bluetooth address, so it is the USB transport that keeps the
    // address empty.
    EXPECT_FALSE(input.address);
    EXPECT_FALSE(input.cachedSupportsSpatialAudio);
}

TEST_F(RouteModel, UnnamedDeviceWithoutCachedNameIsUnknown) {
    const ObjectID id = system_->addDevice({.uid = "x", .name = "X", .outputChannels = 2});
    // The name is removed before the pool is asked for the device, so no earlier read can have
    // left a cached name to fall back on.
    system_->removeProperty(id, {selector::kName});
    const AudioRoute route(pool_->device(id), AudioRoute::Scope::output);
    EXPECT_EQ(route.name, "<Unknown Device Name>");
}

TEST_F(RouteModel, ListeningModeValues) {
    const auto device = bluetoothDevice("00-1A-7D-DA-71-13:output");
    // The index is the raw property value: 2 is noise cancellation, 3 transparency and 4 adaptive,
    // while 0, 1 and the values from 5 to 9 all read as normal. Reordering this list changes the
    // mapping under test.
    const std::vector<ListeningMode> expected{ListeningMode::normal, ListeningMode::normal,
                                              ListeningMode::noiseCancellation, ListeningMode::transparency,
                                              ListeningMode::adaptive, ListeningMode::normal, ListeningMode::normal,
                                              ListeningMode::normal, ListeningMode::normal, ListeningMode::normal};
    for (std::uint32_t value = 0; value < expected.size(); ++value) {
        system_->setValue(device->id(), {fourCharCode("lstm")}, value);
        // A new route is built for every value, since an existing one keeps the mode it was
        // constructed with.
        EXPECT_EQ(AudioRoute(device, AudioRoute::Scope::output).listeningMode, expected[value]) << value;
    }
    // A failed read must not escape from the constructor; it ends in the same normal mode as an
    // unlisted value.
    system_->failReads(device->id(), {fourCharCode("lstm")}, platform::audio::AudioObjectError::Code::unknownProperty);
    EXPECT_EQ(AudioRoute(device, AudioRoute::Scope::output).listeningMode, ListeningMode::normal);
}

TEST_F(RouteModel, EqualityCoversEveryFieldAndTextsFollowTheFormat) {
    const auto device = bluetoothDevice("00-1A-7D-DA-71-13:output");
    const AudioRoute output(device, AudioRoute::Scope::output);
    // Each variant is a copy with a single field changed, so an inequality below can come from
    // that field alone.
    AudioRoute louder = output;
    louder.volume = 0.9F;
    AudioRoute input = output;
    input.scope = AudioRoute::Scope::input;
    EXPECT_EQ(output, AudioRoute(device, AudioRoute::Scope::output));
    EXPECT_NE(output, louder);
    EXPECT_NE(output, input);
    // Three routes go in and two remain: the equal pair collapses and the louder one stays. This
    // needs a hash that agrees with equality, so a field added to one must suit the other.
    EXPECT_EQ(std::unordered_set<AudioRoute>({output, AudioRoute(device, AudioRoute::Scope::output), louder}).size(), 2U);

    // The explicit constructor takes the values as given instead of reading the device, which
    // makes the exact text predictable: ID 73 and volume 0.5 become "#73" and "(0.50)".
    AudioRoute shown(device, 73, "N", std::nullopt, AudioRoute::Scope::output, 0.5F, false, ListeningMode::normal,
                     false, false);
    EXPECT_EQ(shown.description(), "#73 (Output) (0.50) (Normal)");
    shown = AudioRoute(device, 74, "N", std::nullopt, AudioRoute::Scope::input, 1.0F, true,
                       ListeningMode::noiseCancellation, false, false);
    // An input route leaves the listening mode out of its text, even though noise cancellation was
    // passed in, and a muted route says so next to the volume.
    EXPECT_EQ(shown.description(), "#74 (Input) (1.00 muted)");
    EXPECT_EQ(shown.uniqueID(), "74-Input");
}

TEST_F(RouteModel, SnapshotCompleteness) {
    const auto bluetooth = bluetoothDevice("00-1A-7D-DA-71-13:output");
    const auto noUID = addDevice({.uid = "gone", .name = "G", .outputChannels = 2});
    system_->removeProperty(noUID->id(), {selector::kUID});
    const auto usbBare = addDevice({.uid = "usb1", .name = "U", .transport = fourCharCode("usb "), .outputChannels = 2});
    const auto usbModel = addDevice(
        {.uid = "usb2", .name = "U", .transport = fourCharCode("usb "), .modelUID = "Mic:046d:0825", .outputChannels = 2});
    const auto unknown = addDevice({.uid = "odd", .name = "O", .transport = fourCharCode("what"), .outputChannels = 2});
    const auto route = [](const auto& device) { return AudioRoute(device, AudioRoute::Scope::output); };

    struct Case {
        std::vector<AudioRoute> routes;
        std::size_t descriptors;
        bool complete;
    };
    // Two separate things are counted. A route without a UID yields no descriptor and makes the
    // snapshot incomplete, so the second row has two routes but one descriptor. A USB device
    // without a model UID, or a device with an unknown transport, still yields a descriptor but
    // also makes the snapshot incomplete. An empty list counts as complete.
    for (const auto& [routes, count, complete] : std::vector<Case>{
             {{}, 0, true},
             {{route(noUID), route(bluetooth)}, 1, false},
             {{route(bluetooth), route(usbModel)}, 2, true},
             {{route(usbBare), route(bluetooth)}, 2, false},
             {{route(unknown)}, 1, false},
         }) {
        const AudioDeviceDescriptorSnapshot snapshot(routes);
        EXPECT_EQ(snapshot.descriptors.size(), count);
        EXPECT_EQ(snapshot.isCompleteForIdentityReconciliation, complete) << routes.size();
    }

    const auto descriptor = makeAudioDeviceDescriptor(route(bluetooth));
    EXPECT_EQ(descriptor.id(), "00-1A-7D-DA-71-13:output");
    EXPECT_EQ(descriptor.transport(), Transport::bluetooth);
    EXPECT_EQ(descriptor.address(), WexFoundation::WCBluetoothAddress("00:1a:7d:da:71:13"));
    // The snapshot leaves out a route without a UID, but direct conversion throws, so a caller
    // converting single routes has to be ready for that.
    EXPECT_THROW(makeAudioDeviceDescriptor(route(noUID)), LodoFoundation::TextError);
    auto other = makeAudioDeviceDescriptor(route(usbModel));
    // A descriptor may not take over the data of a different device; the mismatch throws instead
    // of silently changing which device it describes.
    EXPECT_THROW(update(other, route(bluetooth)), LodoFoundation::TextError);
}

TEST(RouteRequest, OptionsInputHandlingAndTexts) {
    using Options = AudioRouteRequest::Options;
    using IH = Options::InputHandling;
    // Input handling is a view of the optional inputEnabled: unset means no change, true enables
    // the device input and false disables it. Both factory functions start with the input
    // disabled, unlike default-constructed options.
    EXPECT_EQ(Options::standard().inputHandling(), IH::disableDeviceInput);
    EXPECT_EQ(Options::withListeningMode(ListeningMode::adaptive).inputHandling(), IH::disableDeviceInput);
    EXPECT_EQ(Options().inputHandling(), IH::noChange);
    Options options;
    options.setInputHandling(IH::enableDeviceInput);
    EXPECT_EQ(options.inputEnabled, true);
    options.systemVolume = 0.25F;
    EXPECT_EQ(options.description(), "IH: I+O VOL: 0.25");
    options.setInputHandling(IH::noChange);
    // This tests that the optional is empty, not that it holds false; a held false would mean
    // disabling the input.
    EXPECT_FALSE(options.inputEnabled);
    EXPECT_EQ(Options().description(), "IH: -");
    // The input part is always shown, as "-", "O" or "I+O", while volume and listening mode appear
    // just when they are set.
    EXPECT_EQ(Options::withListeningMode(ListeningMode::noiseCancellation).description(), "IH: O LM: ANC");

    const WexFoundation::WCBluetoothAddress address("00:1a:7d:da:71:13");
    const AudioRouteRequest first(address, Options::standard(), true);
    const AudioRouteRequest second(address, Options::standard(), true);
    // Both requests have the same address, options and flag and still differ: equality follows the
    // individual request, so two identical demands are not mistaken for one.
    EXPECT_NE(first, second);
    EXPECT_EQ(first, first);
}

} // namespace
} // namespace WexAudio::testing
