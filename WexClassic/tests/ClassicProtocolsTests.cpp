// Every message of the four classic protocols between this process and the
// scripted fake service, a real process on a private session bus.

#include "WexClassic/Protocols/ClassicPeerAgentClient.hpp"
#include "WexClassic/Protocols/ClassicWire.hpp"
#include "platform/xpc/XPCError.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

using namespace WexClassic;
using namespace std::chrono_literals;
using platform::xpc::XPCError;
using platform::xpc::XPCObject;

namespace {

// The fake service knows the headset and the keyboard. The stranger is an address it does not
// know, used for the "no such device" replies.
const WCBluetoothAddress kHeadset(WexBase::Data{0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
const WCBluetoothAddress kKeyboard(WexBase::Data{1, 2, 3, 4, 5, 6});
const WCBluetoothAddress kStranger(WexBase::Data{9, 9, 9, 9, 9, 9});

// What the client side receives, as "<event> <identifier or text>".
class Recorder : public BluetoothClassicClientProtocol, public BluetoothPairingDelegateProtocol {
public:
    // Both protocols write to this one inbox, so tests can compare the order of device events and
    // pairing events with each other.
    WexTesting::Inbox<std::string> events;

    void deviceFoundWith(const BluetoothClassicDeviceData& d) override { events.push("found " + d.identifier); }
    void deviceChangedFrom(const BluetoothClassicDeviceData& a, const BluetoothClassicDeviceData& b) override {
        // Records the identifiers from before and after, so a change that mixed up two devices
        // would show.
        events.push("changed " + a.identifier + " " + b.identifier);
    }
    void deviceLostWith(const BluetoothClassicDeviceData& d) override { events.push("lost " + d.identifier); }
    void deviceConnectedWith(const BluetoothClassicDeviceData& d) override { events.push("connected " + d.identifier); }
    void deviceDisconnectedWith(const BluetoothClassicDeviceData& d) override { events.push("disconnected " + d.identifier); }
    void devicePairedWith(const BluetoothClassicDeviceData& d) override { events.push("paired " + d.identifier); }
    void deviceUnpairedWith(const BluetoothClassicDeviceData& d) override { events.push("unpaired " + d.identifier); }

    void bluetoothPairingFoundBLEDeviceNotReadyToPair(const BluetoothClassicDeviceData& d) override {
        // The first eight characters are enough to tell the fake's devices apart: "11111111" is
        // the headset and "22222222" the keyboard.
        events.push("notReady " + d.identifier.substr(0, 8));
    }
    void bluetoothPairingFoundPairableDevice(const BluetoothClassicDeviceData& d) override {
        events.push("pairable " + d.identifier.substr(0, 8));
    }
    void bluetoothPairingStartedFor(const BluetoothClassicDeviceData& d) override { events.push("started " + d.identifier.substr(0, 8)); }
    void bluetoothPairingFinishedFor(const BluetoothClassicDeviceData& d) override {
        events.push("finished " + d.identifier.substr(0, 8));
    }
    void bluetoothPairingFailedWith(const WexFoundation::CodableError& e) override {
        // Keeps the domain and code and leaves out the message text, so the expected event does
        // not depend on wording.
        events.push("failed " + e.domain() + " " + std::to_string(e.code()));
    }
    void bluetoothPairingRequiresPINCodeEntryWith(const std::string& pin) override { events.push("pin " + pin); }
    void bluetoothPairingRequiresConfirmationOf(std::uint32_t passkey) override {
        events.push("confirm " + std::to_string(passkey));
    }
};

// Returns a reference into the array passed in. With a temporary array it is valid until the end
// of the full expression, so callers must copy what they need there.
const XPCObject& only(const XPCObject::Array& values) {
    EXPECT_EQ(values.size(), 1u);
    return values.front();
}

class ClassicProtocols : public ::testing::Test {
protected:
    ClassicProtocols() : bus(folder.path(), WEXLO_DBUS_SERVICE_DIRECTORY) {}
    ~ClassicProtocols() override { EXPECT_TRUE(bus.stop()); }

    // Returns a connected client of the fake service. The callbacks may be null for a client that
    // does not listen to events, and the ten-second limit turns a lost reply into an error instead
    // of a hang.
    ClassicPeerAgentClient makeClient(std::shared_ptr<Recorder> callbacks) {
        ClassicPeerAgentClient client(std::move(callbacks), {},
                                      platform::xpc::BusServiceAddress::xpcService(WEXLO_CLASSIC_FAKE_SERVICE_NAME));
        client.setCallTimeout(10s);
        client.connect();
        return client;
    }

    // The folder is declared first so that it exists before the bus is set up in it and is removed
    // after the bus has gone.
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus;
};

} // namespace

// The calls share one service whose state they change, so their order matters: later replies and
// the events at the end depend on earlier calls.
TEST_F(ClassicProtocols, ServiceMessagesCarryRecordsAddressesCodesAndAbsentReplies) {
    auto recorder = std::make_shared<Recorder>();
    auto client = makeClient(recorder);

    const auto devices = client.fetchBluetoothDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "Studio Buds");
    // All 32 bits are set, so a passage through a signed 32-bit number would show as a different
    // value.
    EXPECT_EQ(devices[0].headsetFeatureBitMaskValue, 0xFFFFFFFFu);
    EXPECT_EQ(devices[0].batteryLevelLeft.value(), 0.5);
    EXPECT_EQ(devices[0].categoryOrigin, WexFoundation::ClassicAccessoryCategoryOrigin::deviceMetadata);
    EXPECT_EQ(devices[1].name, std::nullopt);
    EXPECT_EQ(devices[1].transportType, "USB");

    client.reloadDevices();
    EXPECT_EQ(client.getListeningMode(kHeadset), 2);
    // An unknown device reads as mode 0, and changing its mode returns false; neither is an error.
    EXPECT_EQ(client.getListeningMode(kStranger), 0);
    EXPECT_TRUE(client.changeListeningMode(kHeadset, 4));
    EXPECT_EQ(client.getListeningMode(kHeadset), 4);
    EXPECT_FALSE(client.changeListeningMode(kStranger, 4));
    // Connecting and disconnecting each push an event, which is checked at the end. The refused
    // disconnect of the stranger pushes none.
    EXPECT_TRUE(client.connect(kKeyboard, 1.5));
    EXPECT_TRUE(client.disconnect(kKeyboard, 1.5));
    EXPECT_FALSE(client.disconnect(kStranger, 1.5));
    EXPECT_EQ(client.fetchAddressForDevice("22222222-AAAA-BBBB-CCCC-DDDDDDDDDDDD"), kKeyboard);
    // A lookup that finds nothing must arrive as an absent value, not as an empty address or an
    // error.
    EXPECT_EQ(client.fetchAddressForDevice("nobody"), std::nullopt);
    EXPECT_TRUE(client.isPairedDevice(kHeadset));
    EXPECT_FALSE(client.isPairedDevice(kKeyboard));
    // Renaming also pushes the "changed" event; the identifier is the same on both sides because
    // the name is what changed.
    EXPECT_TRUE(client.setName("Renamed", kKeyboard));
    EXPECT_EQ(client.fetchNameForDevice(kKeyboard), "Renamed");
    EXPECT_EQ(client.fetchNameForDevice(kStranger), std::nullopt);
    EXPECT_EQ(client.getSmartRoutingMode(kHeadset), 1);
    EXPECT_TRUE(client.setSmartRoutingMode(kHeadset, 2));
    EXPECT_EQ(client.getSmartRoutingMode(kHeadset), 2);
    EXPECT_EQ(client.getSmartRoutingMode(kStranger), 0);
    const auto profile = client.fetchDeviceProfile(kHeadset, true);
    ASSERT_TRUE(profile);
    // The case product ID travels as raw bytes, while the missing model name below has to stay
    // absent on the way.
    EXPECT_EQ(profile->casePID, (WexBase::Data{0x20, 0x14}));
    EXPECT_EQ(profile->modelName, std::nullopt);
    EXPECT_EQ(client.fetchDeviceProfile(kStranger, false), std::nullopt);
    EXPECT_TRUE(client.unpairDevice(kHeadset));
    // The first call has already removed the pairing, so the second returns false and pushes no
    // further events.
    EXPECT_FALSE(client.unpairDevice(kHeadset));
    client.ensureDeviceReadyForHostSwapAcquire(kHeadset);
    EXPECT_FALSE(client.isPairedDevice(kHeadset));

    // The endpoint is the layer's own: the service's connection, reachable as a service.
    const auto endpoint = client.getServiceEndpoint();
    // This client takes no callbacks and is given the endpoint in place of a service name; a
    // working fetch proves that the endpoint leads to the same service.
    ClassicPeerAgentClient relayed(nullptr, {}, platform::xpc::BusServiceAddress::endpoint(endpoint));
    EXPECT_EQ(relayed.fetchBluetoothDevices().size(), 2u);

    // Pushed events, in the order the service sent them; prewarm pushes every
    // device to every connected client.
    client.prewarm();
    const std::string headset = "11111111-AAAA-BBBB-CCCC-DDDDDDDDDDDD";
    const std::string keyboard = "22222222-AAAA-BBBB-CCCC-DDDDDDDDDDDD";
    // Seven events: one each for connect, disconnect and rename, two for unpairing the headset,
    // and two from prewarm. Changing the listening or smart routing mode adds none.
    EXPECT_EQ(recorder->events.waitFor(7),
              (std::vector<std::string>{"connected " + keyboard, "disconnected " + keyboard,
                                        "changed " + keyboard + " " + keyboard, "unpaired " + headset, "lost " + headset,
                                        "found " + headset, "found " + keyboard}));
}

TEST_F(ClassicProtocols, ArgumentsThatDoNotDecodeAsTheirTypeAreRefused) {
    auto client = makeClient(std::make_shared<Recorder>());
    // The raw service object bypasses the typed client, whose methods would not let arguments of
    // the wrong type or number through.
    const auto service = client.client().serviceObject();
    ASSERT_TRUE(service);
    // Sends the call and returns the code of the error it raises, so each case below can be one
    // line.
    const auto refusedWith = [&](const char* member, XPCObject::Array arguments) {
        try {
            service->call(member, std::move(arguments), 10s);
        } catch (const XPCError& error) {
            return error.errorCode();
        }
        // Reached when the call was accepted. This code differs from invalidArguments, so the
        // comparison in the caller fails.
        return XPCError::Code::invalid;
    };
    const auto invalid = XPCError::Code::invalidArguments;
    // Three bytes are too few for an address, and the text form is refused even though it spells
    // the headset's own address: an address must come as six bytes of data.
    EXPECT_EQ(refusedWith(wire::member::getListeningMode, {XPCObject::data({1, 2, 3})}), invalid);
    EXPECT_EQ(refusedWith(wire::member::getListeningMode, {XPCObject::string("10:20:30:40:50:60")}), invalid);
    // 256 is one more than a byte can hold. It is refused rather than cut down to 0, which would
    // be a mode of its own.
    EXPECT_EQ(refusedWith(wire::member::changeListeningMode, {wire::address(kHeadset), XPCObject::int64(256)}), invalid);
    EXPECT_EQ(refusedWith(wire::member::connect, {wire::address(kHeadset), XPCObject::double_(-1)}), invalid);
    // The two arguments have each other's place and the first is a number, so neither fits; the
    // call below lacks its second argument.
    EXPECT_EQ(refusedWith(wire::member::setName, {XPCObject::int64(1), wire::address(kHeadset)}), invalid);
    EXPECT_EQ(refusedWith(wire::member::fetchDeviceProfile, {wire::address(kHeadset)}), invalid);

    // Records from the wire: a number too wide for its field or a level that
    // is not finite does not decode.
    const auto record = [](const char* key, XPCObject value) {
        auto form = *wire::device(BluetoothClassicDeviceData{.identifier = "x", .address = {1, 2, 3, 4, 5, 6}}).dictionaryEntries();
        form[key] = std::move(value);
        return XPCObject::dictionary(std::move(form));
    };
    // The widest vendor ID that fits 16 bits is accepted and the next number is refused. The keyed
    // form of a device profile clamps such values, but these records do not.
    EXPECT_NO_THROW(wire::device(record("vendorID", XPCObject::int64(65535))));
    EXPECT_THROW(wire::device(record("vendorID", XPCObject::int64(65536))), XPCError);
    EXPECT_THROW(wire::device(record("primaryBud", XPCObject::int64(-1))), XPCError);
    EXPECT_THROW(wire::device(record("batteryLevelMain", XPCObject::double_(NAN))), XPCError);
    // One bad record is enough to refuse the whole list, and a number sent as text is not
    // converted.
    EXPECT_THROW(wire::devices(XPCObject::array({record("listeningMode", XPCObject::string("2"))})), XPCError);
}

TEST_F(ClassicProtocols, PairingSessionAndDelegateCrossByPath) {
    auto recorder = std::make_shared<Recorder>();
    auto client = makeClient(recorder);
    // Creating a session returns a proxy; its calls go to an object that the service holds for
    // this client.
    auto session = client.createPairingSession(true);
    EXPECT_TRUE(session->isValid());

    // Another client of the service cannot use this client's session.
    auto other = makeClient(nullptr);
    // Uses the raw call because the test needs the endpoint itself, to hand it to the other
    // client.
    const auto endpoint = only(client.client().serviceObject()->call(wire::member::createPairingSession,
                                                                     {XPCObject::boolean(false)}, 10s))
                              .endpointValue();
    ASSERT_TRUE(endpoint);
    try {
        // The other client is a valid client of the same service, so the refusal depends on whose
        // session it is and not on whether the caller is known.
        other.client().remoteObject(*endpoint).call(wire::member::isValid, {}, 10s);
        ADD_FAILURE() << "another client used the session";
    } catch (const XPCError& error) {
        EXPECT_EQ(error.errorCode(), XPCError::Code::refused);
    }
    // The recorder now serves as the pairing delegate as well. Activation reports each of the two
    // devices as not ready and then as pairable.
    session->activate(recorder, true);
    session->pairDevice(kHeadset);
    session->pairDevice(kStranger);
    // Nine events: four from activation, four for the headset, and one failure for the stranger.
    // "paired" comes through the client protocol and the others through the delegate, yet they
    // arrive in one order.
    EXPECT_EQ(recorder->events.waitFor(9),
              (std::vector<std::string>{"notReady 11111111", "pairable 11111111", "notReady 22222222", "pairable 22222222",
                                        "started 11111111", "pin 482913", "finished 11111111",
                                        "paired 11111111-AAAA-BBBB-CCCC-DDDDDDDDDDDD", "failed WexClassicTests 7"}));
    session->invalidateAndWait();
    // The ended session still answers, with false, because the service goes on serving it until
    // another is made.
    EXPECT_FALSE(session->isValid());

    // A second session works independently; invalidate() is one-way. Making
    // it ends the serving of the first.
    auto second = client.createPairingSession(false);
    // Now the call throws instead of returning false, since there is no longer an object to answer
    // it.
    EXPECT_THROW(session->isValid(), XPCError);
    EXPECT_TRUE(second->isValid());
    second->invalidate();
    // invalidate() does not wait for a reply, but this later call already sees its effect.
    EXPECT_FALSE(second->isValid());
}

TEST_F(ClassicProtocols, APeerWithoutIdentityIsRefused) {
    auto client = makeClient(std::make_shared<Recorder>()); // starts the service
    // A successful fetch shows that the service is running and answers a proper client, so the
    // refusal below is not just a service that failed to start.
    ASSERT_EQ(client.fetchBluetoothDevices().size(), 2u);
    const auto status = std::system((std::string(WEXLO_CLASSIC_FAKE_INTRUDER) + " intrude").c_str());
    // std::system returns a wait status, and the exit code may be read from it only if the program
    // exited normally.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unidentified client was not refused";
}

TEST_F(ClassicProtocols, EventsAndPINCodesAreTakenFromTheVerifiedServiceOnly) {
    auto recorder = std::make_shared<Recorder>();
    auto client = makeClient(recorder);
    auto session = client.createPairingSession(false);
    session->activate(recorder, false); // serves the delegate
    // Waits for the four activation events, which prove that the delegate is being served before
    // the other program tries to reach it.
    ASSERT_EQ(recorder->events.waitFor(4).size(), 4u);

    // Passes this process's ID so that the program can direct its messages at the objects served
    // here.
    const auto command = std::string(WEXLO_CLASSIC_FAKE_INTRUDER) + " push " + std::to_string(getpid());
    const auto status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a rogue peer reached the client's objects";
    session->pairDevice(kKeyboard); // the service's own messages still arrive
    // Four more events are due after the four from activation, so the wait ends once the service's
    // own pairing messages are in.
    const auto events = recorder->events.waitFor(8);
    // The PIN 999999 must not show up among the events, while the service's PIN 482913 must appear
    // exactly once.
    EXPECT_EQ(std::count(events.begin(), events.end(), "pin 999999"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "pin 482913"), 1);
}
