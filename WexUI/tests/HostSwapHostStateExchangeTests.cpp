// Host states between two paired computers over their channels (loopback,
// an in-memory registry, destination stores over real suite files): each
// learns the other's when the channel opens and when it changes, and a
// paired computer cannot speak for another.

#include "WexUI/HostSwap/HostSwapHostStateExchange.hpp"

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexUI/tests/fixtures/ChannelConnection.hpp"
#include "WexCore/HostSwap/HostSwapDestinationStore.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"

#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace HostSwapHostStateExchangeTesting {

using namespace WexUI;
using WexCore::HostSwapHostWakeState;
using Keys = HostSwapTestSupport::InMemoryHostSwapKeys;

// A host-state provider whose Wake-on-LAN addresses the test names.
class Host : public FixedHostSwapHostState {
public:
    Host(std::string id, std::vector<std::string> addresses) : FixedHostSwapHostState(std::move(id)), addresses_(std::move(addresses)) {}
    // Overrides the base provider so that each test computer reports its own list, which lets a
    // test tell whose addresses ended up in whose store.
    std::vector<std::string> currentWakeOnLANAddresses() const override { return addresses_; }

private:
    std::vector<std::string> addresses_;
};

// One computer: its keys, channel, destination store and exchange.
struct Computer {
    // The member order matters. The suite opens on the folder's path and the store on the suite,
    // while the channel and the exchange are built over the keys, the host and the store. Members
    // are destroyed in reverse order, so the exchange and the channel go before what they refer
    // to.
    Keys keys;
    Host host;
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> suite = platform::defaults::Defaults::open("group", folder.path());
    WexCore::HostSwapDestinationStore destinations{*suite};
    // "connected X" and "destination X".
    WexTesting::Inbox<std::string> events;
    std::unique_ptr<HostSwapChannel> channel;
    std::unique_ptr<HostSwapHostStateExchange> exchange;

    Computer(const std::string& id, std::vector<std::string> addresses, std::shared_ptr<platform::mdns::ServiceRegistry> registry,
             platform::dispatch::ManualClock& clock)
        : host(id, std::move(addresses)) {
        channel = std::make_unique<HostSwapChannel>(keys, host, HostSwapChannel::Options{
            .registry = std::move(registry), .clock = platform::dispatch::Clock(clock), .displayName = [id] { return id; }});
        exchange = std::make_unique<HostSwapHostStateExchange>(*channel, host, destinations, HostSwapHostStateExchange::Options{
            .hostDevice = [id] {
                return WexFoundation::Device{.kind = WexFoundation::DeviceKind::host, .id = "SERIAL-" + id, .marketingName = "Computer"};
            },
            .displayName = [id] { return "Desk of " + id; },
            .destinationChanged = [this](const std::string& peer) { events.push("destination " + peer); },
        });
        // The channel and the exchange do not find each other by themselves: these two callbacks
        // carry connections and messages from one to the other. They are set in the constructor,
        // before a test calls activate(), so the first connection already reaches the exchange.
        channel->onPeerConnected = [this](const std::string& peer) {
            events.push("connected " + peer);
            exchange->peerConnected(peer);
        };
        channel->onMessage = [this](const std::string& peer, const HostSwapChannelMessage& m) { exchange->received(peer, m); };
    }
    // Stops the channel while every member is still alive. Its callbacks capture this and use the
    // events and the exchange, and the exchange is destroyed before the channel.
    ~Computer() { channel->invalidate(); }

    // Waits for the count-th "destination" event.
    bool learned(std::size_t count) {
        const auto is = [](const std::string& e) { return e.starts_with("destination"); };
        // Counts over all events since construction, not since the last call: learned(2) after
        // learned(1) needs one further "destination" event. "connected" events in between do not
        // count.
        const auto all = events.waitUntil([&](const std::vector<std::string>& seen) {
            return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), is)) >= count;
        });
        // The wait hands back the events it saw even when too few arrived, so they are counted
        // again and a wait that ran out gives false.
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), is)) >= count;
    }
};

class HostSwapHostStateExchangeTest : public ::testing::Test {
protected:
    // The clock and the registry come before the two computers, whose initialisers use both.
    platform::dispatch::ManualClock clock;
    std::shared_ptr<platform::mdns::InMemoryServiceRegistry> registry =
        std::make_shared<platform::mdns::InMemoryServiceRegistry>(std::vector<std::string>{"127.0.0.1"});
    Computer a{"HOST-A", {"02:aa:00:00:00:01"}, registry, clock};
    Computer b{"HOST-B", {"02:bb:00:00:00:02", "02:bb:00:00:00:03"}, registry, clock};

    void pairAndStart() {
        // Pairing is done by hand, each side storing the other's key under the other's id. Both
        // keys are in place before either channel starts, so neither side meets an unknown
        // computer.
        b.keys.addPairedKey("HOST-A", *a.keys.ensureSharedMultiHostKey());
        a.keys.addPairedKey("HOST-B", *b.keys.ensureSharedMultiHostKey());
        a.channel->activate();
        b.channel->activate();
    }
};

TEST_F(HostSwapHostStateExchangeTest, EachComputerKeepsTheOthersHostStateAsItsDestination) {
    pairAndStart();
    ASSERT_TRUE(a.learned(1));
    ASSERT_TRUE(b.learned(1));
    const auto ofB = a.destinations.destinations();
    ASSERT_EQ(ofB.size(), 1u);
    EXPECT_EQ(ofB[0].id(), "HOST-B");
    EXPECT_EQ(ofB[0].remoteHostDevice.name, "Desk of HOST-B");
    EXPECT_EQ(ofB[0].remoteHostDevice.source, WexFoundation::DeviceSource::nearbyHost("HOST-B"));
    // No test code has announced a state yet, so userWake and both addresses are what the exchange
    // sent by itself when the channel opened.
    EXPECT_EQ(ofB[0].state, (WexCore::HostSwapHostState{HostSwapHostWakeState::userWake, {"02:bb:00:00:00:02", "02:bb:00:00:00:03"}}));

    // About to sleep: the other computer marks it so.
    b.exchange->hostStateChanged(HostSwapHostWakeState::sleeping);
    // The first event came from the connection, so the second one can come only from the change to
    // sleeping.
    ASSERT_TRUE(a.learned(2));
    EXPECT_TRUE(a.destinations.destinations().at(0).isSleeping());
    // B's own announcement leaves what B keeps about A as it was.
    EXPECT_EQ(b.destinations.destinations().at(0).state.wakeOnLANAddresses, std::vector<std::string>{"02:aa:00:00:00:01"});
}

TEST_F(HostSwapHostStateExchangeTest, APairedComputerCannotSpeakForAnother) {
    b.keys.addPairedKey("HOST-A", *a.keys.ensureSharedMultiHostKey());
    // HOST-C is paired with B too, under a key from a throwaway key store. The forged record thus
    // names a computer B knows, and being unknown cannot be the reason it is refused.
    b.keys.addPairedKey("HOST-C", *Keys().ensureSharedMultiHostKey());
    b.channel->activate();
    const auto socket = WexUITestFixtures::connectToChannel(*registry);
    ASSERT_TRUE(socket);
    // A, honestly connected, sends a host state whose record is HOST-C's, then its own.
    const auto now = [] { return WexBase::Date::now().secondsSinceReferenceDate; };
    // The connection opens with a hello sealed with A's keys. What follows therefore comes from a
    // peer whose identity B can check.
    socket->writeAll(HostSwapChannelMessage::make(HostSwapChannelMessage::Type::hello, "HOST-A", "HOST-B", now()).sealedFrame(a.keys));
    // The forged record goes first and the honest one second on the same stream. If B took the
    // forged one, its store would hold HOST-C by the time the honest one is learned.
    for (const char* claimed : {"HOST-C", "HOST-A"}) {
        WexCore::HostSwapDeviceRepresentation device{.id = claimed, .kind = WexCore::HostSwapDeviceRepresentation::Kind::mac, .name = claimed};
        // The message names HOST-A as its sender both times. Only the device record inside the
        // payload differs, so the test isolates the comparison between the record and the sender.
        auto message = HostSwapChannelMessage::make(HostSwapChannelMessage::Type::payload, "HOST-A", "HOST-B", now());
        message.payload = WexCore::HostSwapTransportPayload::hostState(device, {HostSwapHostWakeState::userWake, {}});
        socket->writeAll(message.sealedFrame(a.keys));
    }
    ASSERT_TRUE(b.learned(1));
    const auto destinations = b.destinations.destinations();
    ASSERT_EQ(destinations.size(), 1u);
    EXPECT_EQ(destinations[0].id(), "HOST-A");
}

} // namespace HostSwapHostStateExchangeTesting
