// Peripherals between two paired computers over their channels (loopback,
// an in-memory registry, real live devices stores): each shows the other's
// connected peripherals as remote devices and follows their changes, never
// shares another computer's, and a peer speaks only for its own.

#include "WexUI/HostSwap/HostSwapDeviceExchange.hpp"

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexUI/tests/fixtures/ChannelConnection.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"

#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

namespace HostSwapDeviceExchangeTesting {

using namespace WexUI;
using WexCore::DeviceEventKind;
using WexCore::DeviceFeedKind;
using WexCore::HostSwapDeviceRepresentation;
using WexFoundation::Battery;
using WexFoundation::Device;
using WexFoundation::DeviceKind;
using WexFoundation::DeviceSource;
using Keys = HostSwapTestSupport::InMemoryHostSwapKeys;

Device peripheral(std::string id, DeviceKind kind, double level, bool connected = true) {
    // The id is moved into the device here, so the name below is made from device.id and not from
    // the emptied parameter.
    Device device{.kind = kind, .id = std::move(id), .marketingName = "Buds"};
    device.name = "Kim's " + device.id;
    device.address = WexBase::Data{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    device.isConnectedToHost = connected;
    // A single battery, whose level is what showsExactly() compares; the tests change it to see
    // that an update has arrived.
    device.batteries = {Battery(Battery::Position::main, level, Battery::ChargeState::discharging)};
    return device;
}

// One computer: its keys, channel, live devices and exchange.
struct Computer {
    // The channel is built from the keys and the host, and the exchange from the channel and the
    // store, so each is declared after what it needs.
    Keys keys;
    FixedHostSwapHostState host;
    std::shared_ptr<WexCore::LiveDevicesStore> store = std::make_shared<WexCore::LiveDevicesStore>();
    std::unique_ptr<HostSwapChannel> channel;
    std::unique_ptr<HostSwapDeviceExchange> exchange;

    Computer(const std::string& id, std::shared_ptr<platform::mdns::ServiceRegistry> registry, platform::dispatch::ManualClock& clock)
        : host(id) {
        channel = std::make_unique<HostSwapChannel>(keys, host, HostSwapChannel::Options{
            .registry = std::move(registry), .clock = platform::dispatch::Clock(clock), .displayName = [id] { return id; }});
        exchange = std::make_unique<HostSwapDeviceExchange>(*channel, HostSwapDeviceExchange::Options{
            .store = store, .hostDeviceID = [id] { return id; }});
        // The channel does not know the exchange: these two callbacks pass it new peers and
        // messages. They are set after the exchange has been created, since they call it without
        // checking the pointer.
        channel->onPeerConnected = [this](const std::string& peer) { exchange->peerConnected(peer); };
        channel->onMessage = [this](const std::string& peer, const HostSwapChannelMessage& m) { exchange->received(peer, m); };
    }
    // The channel is shut down first because its callbacks call the exchange. Left to themselves,
    // the members would go in reverse order, the exchange before the channel.
    ~Computer() {
        channel->invalidate();
        exchange->invalidate();
    }

    // Plays the part of this computer's own device feeds: a headset goes into the headset feed and
    // anything else into the accessory feed, neither of which remote() looks at.
    void local(DeviceEventKind event, const Device& device) {
        (void)store->apply({.feed = device.kind == DeviceKind::headset ? DeviceFeedKind::headset : DeviceFeedKind::accessory,
                            .event = event, .devices = {device}});
    }
    // The remote devices this computer shows, by id.
    std::map<std::string, Device> remote() const {
        // Devices of other computers are recognised by their feed, so this computer's own do not
        // appear even though they are in the same store.
        std::map<std::string, Device> shown;
        for (const auto& entry : store->feedDevices())
            if (entry.feed == DeviceFeedKind::nearbyHost) shown.emplace(entry.device.id, entry.device);
        return shown;
    }
    // Checks again and again for up to 10 seconds, since changes arrive over the network. Equal
    // sizes plus every expected id found mean that a device too many fails as well as one missing;
    // an empty map asks for no remote devices at all.
    bool showsExactly(const std::map<std::string, double>& levels) const {
        return WexTesting::waitUntil([&] {
            const auto shown = remote();
            if (shown.size() != levels.size()) return false;
            for (const auto& [id, level] : levels) {
                const auto found = shown.find(id);
                if (found == shown.end() || found->second.batteries.empty()) return false;
                // Levels are compared with a small tolerance because they are floating-point
                // numbers that have been sent from one computer to the other.
                if (std::abs(found->second.batteries[0].level() - level) > 1e-9) return false;
            }
            return true;
        }, std::chrono::seconds(10));
    }
};

class HostSwapDeviceExchangeTest : public ::testing::Test {
protected:
    platform::dispatch::ManualClock clock;
    std::shared_ptr<platform::mdns::InMemoryServiceRegistry> registry =
        std::make_shared<platform::mdns::InMemoryServiceRegistry>(std::vector<std::string>{"127.0.0.1"});
    Computer a{"HOST-A", registry, clock};
    Computer b{"HOST-B", registry, clock};

    // Not part of the set-up, so that a test can fill the stores first or add keys on one side
    // only.
    void pair() {
        b.keys.addPairedKey("HOST-A", *a.keys.ensureSharedMultiHostKey());
        a.keys.addPairedKey("HOST-B", *b.keys.ensureSharedMultiHostKey());
    }
};

TEST_F(HostSwapDeviceExchangeTest, EachComputerShowsTheOthersConnectedPeripheralsAndFollowsThem) {
    // Before the connection: a connected headset, a mouse that is not
    // connected, and a third computer's headset shown here.
    a.local(DeviceEventKind::found, peripheral("HEADSET", DeviceKind::headset, 0.8));
    // In A's store but not connected, so it must not reach B until it is.
    a.local(DeviceEventKind::found, peripheral("MOUSE", DeviceKind::accessory, 0.6, false));
    auto third = peripheral("THIRDS", DeviceKind::accessory, 0.4);
    // Marks the device as HOST-C's: A shows it, but it is not A's to pass on.
    third.source = DeviceSource::nearbyHost("HOST-C");
    (void)a.store->apply({.feed = DeviceFeedKind::nearbyHost, .event = DeviceEventKind::found, .devices = {third}});
    b.local(DeviceEventKind::found, peripheral("KEYBOARD", DeviceKind::accessory, 0.9));
    // The exchanges start before the channels, so they are ready when the first peer connects.
    a.exchange->activate();
    b.exchange->activate();
    pair();
    a.channel->activate();
    b.channel->activate();

    // A's store has three devices and B gets one: the mouse is not connected and the third belongs
    // to HOST-C.
    ASSERT_TRUE(b.showsExactly({{"HEADSET", 0.8}})) << "the snapshot: connected, this computer's own";
    // remote() lists the devices of all other computers, so HOST-C's stands beside B's keyboard.
    ASSERT_TRUE(a.showsExactly({{"KEYBOARD", 0.9}, {"THIRDS", 0.4}}));
    const auto headset = b.remote().at("HEADSET");
    EXPECT_EQ(headset.source, DeviceSource::nearbyHost("HOST-A"));
    EXPECT_EQ(headset.kind, DeviceKind::accessory) << "a headset travels as an accessory";
    EXPECT_EQ(headset.name, "Kim's HEADSET");
    // The headset is connected to A, not to the computer that shows it.
    EXPECT_FALSE(headset.isConnectedToHost);
    EXPECT_EQ(b.store->device("HEADSET")->source, DeviceSource::nearbyHost("HOST-A")) << "listed in the store";

    // A battery change, a connection and a disconnection follow.
    a.local(DeviceEventKind::changed, peripheral("HEADSET", DeviceKind::headset, 0.5));
    ASSERT_TRUE(b.showsExactly({{"HEADSET", 0.5}}));
    // The helper makes a connected device unless told otherwise, so this change is the mouse
    // connecting, and to B it is a new device.
    a.local(DeviceEventKind::changed, peripheral("MOUSE", DeviceKind::accessory, 0.6));
    ASSERT_TRUE(b.showsExactly({{"HEADSET", 0.5}, {"MOUSE", 0.6}}));
    // A's store is told of a change, not of a loss; being disconnected is enough for B to drop the
    // headset.
    a.local(DeviceEventKind::changed, peripheral("HEADSET", DeviceKind::headset, 0.5, false));
    ASSERT_TRUE(b.showsExactly({{"MOUSE", 0.6}}));
    a.local(DeviceEventKind::lost, peripheral("MOUSE", DeviceKind::accessory, 0.6));
    ASSERT_TRUE(b.showsExactly({}));

    // Back, and then the exchange ends: its remote devices go with it.
    a.local(DeviceEventKind::found, peripheral("MOUSE", DeviceKind::accessory, 0.3));
    ASSERT_TRUE(b.showsExactly({{"MOUSE", 0.3}}));
    // The checks that follow do not wait: the remote devices are gone from the store when
    // invalidate() returns, although A still has the mouse connected.
    b.exchange->invalidate();
    EXPECT_TRUE(b.remote().empty());
    EXPECT_FALSE(b.store->contains("MOUSE"));
}

TEST_F(HostSwapDeviceExchangeTest, APeerSpeaksOnlyForItsOwnPeripherals) {
    b.keys.addPairedKey("HOST-A", *a.keys.ensureSharedMultiHostKey());
    // HOST-C needs no connection here, so its key comes from a temporary store and nothing is
    // sealed with it.
    b.keys.addPairedKey("HOST-C", *Keys().ensureSharedMultiHostKey());
    b.exchange->activate();
    b.channel->activate();
    const auto socket = WexUITestFixtures::connectToChannel(*registry);
    ASSERT_TRUE(socket);
    const auto now = [] { return WexBase::Date::now().secondsSinceReferenceDate; };
    // Sends as HOST-A, sealed with A's key, so that B's channel accepts the frame and any refusal
    // of its content is up to the exchange.
    const auto send = [&](WexCore::HostSwapTransportPayload payload) {
        auto message = HostSwapChannelMessage::make(HostSwapChannelMessage::Type::payload, "HOST-A", "HOST-B", now());
        message.payload = std::move(payload);
        socket->writeAll(message.sealedFrame(a.keys));
    };
    // The record is made from a peripheral and its kind is set afterwards, which allows a computer
    // record that is otherwise like the rest.
    const auto of = [](const char* id, double level, HostSwapDeviceRepresentation::Kind kind = HostSwapDeviceRepresentation::Kind::accessory) {
        auto representation = *HostSwapDeviceRepresentation::make(peripheral(id, DeviceKind::accessory, level), "HOST-A", {});
        representation.kind = kind;
        return representation;
    };
    using Payload = WexCore::HostSwapTransportPayload;
    using Event = WexCore::HostSwapDeviceEvent;
    // The hello has to go first, since the channel closes a connection that starts with a payload.
    socket->writeAll(HostSwapChannelMessage::make(HostSwapChannelMessage::Type::hello, "HOST-A", "HOST-B", now()).sealedFrame(a.keys));

    // A computer record among the peripherals is not A's to send.
    send(Payload::deviceSnapshot({of("ONE", 0.1), of("TWO", 0.2), of("SOMEMAC", 0.3, HostSwapDeviceRepresentation::Kind::mac)}));
    // Only the computer record is left out; the other two devices of the same snapshot are taken.
    ASSERT_TRUE(b.showsExactly({{"ONE", 0.1}, {"TWO", 0.2}}));
    send(Payload::deviceEvent(Event::added, of("OTHERMAC", 0.4, HostSwapDeviceRepresentation::Kind::mac)));
    // A later snapshot replaces the earlier one.
    send(Payload::deviceSnapshot({of("TWO", 0.25), of("THREE", 0.3)}));
    // ONE is gone because the new snapshot lacks it, TWO went from 0.2 to 0.25, and THREE is new.
    ASSERT_TRUE(b.showsExactly({{"TWO", 0.25}, {"THREE", 0.3}}));

    // C's device is C's: A cannot take it away.
    auto ofC = of("CS", 0.5).makeRemoteDevice("HOST-C", {});
    // Given to the exchange directly, as if HOST-C's channel had delivered it; the only open
    // connection is A's.
    b.exchange->received("HOST-C", {.type = HostSwapChannelMessage::Type::payload, .payload = Payload::deviceSnapshot({of("CS", 0.5)})});
    ASSERT_TRUE(b.showsExactly({{"TWO", 0.25}, {"THREE", 0.3}, {"CS", 0.5}}));
    EXPECT_EQ(b.remote().at("CS").source, ofC.source);
    // Sent before the removal of THREE on the same connection, so it has been handled by the time
    // THREE disappears. That CS is still there then shows that the removal was ignored and not
    // just late.
    send(Payload::deviceEvent(Event::removed, of("CS", 0.5)));
    send(Payload::deviceEvent(Event::removed, of("THREE", 0.3)));
    ASSERT_TRUE(b.showsExactly({{"TWO", 0.25}, {"CS", 0.5}}));

    // Drops what HOST-A had shared, here TWO, and leaves HOST-C's device in place.
    b.exchange->forget("HOST-A");
    EXPECT_TRUE(b.showsExactly({{"CS", 0.5}}));
}

} // namespace HostSwapDeviceExchangeTesting
