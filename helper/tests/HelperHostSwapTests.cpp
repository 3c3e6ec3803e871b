// Host Swap's switch in the helper, over real preference files in a
// temporary home and an in-memory service registry: the channel announces
// itself while isMultiHostEnabled is on and goes when it is switched off;
// an unreachable registry is said and tried again at the next switch-on;
// a paired computer learns the helper's host state, and its sleep; the
// helper shows a paired computer with its state and peripherals, and wakes
// it with a magic packet (captured on a loopback UDP socket), and its own
// sleep, told by logind, shows on the other computer.
// A headset moves between the helper and a paired computer, and switching
// Host Swap off midway ends the transfer with the headset back here; the
// picker's Send moves it there and its Receive brings it here.

#include "helper/HostSwap/HelperHostSwap.hpp"
#include "helper/HostSwap/HelperHostSwapPicker.hpp"
#include "helper/tests/PairedComputer.hpp"

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexUI/HostSwap/HostSwapDeviceExchange.hpp"
#include "WexUI/HostSwap/HostSwapHostStateExchange.hpp"
#include "WexUI/HostSwap/HostSwapPairingManager.hpp"
#include "WexUI/HostSwap/HostSwapPairingPeerRecord.hpp"
#include "WexUI/HostSwap/HostSwapTransferDriver.hpp"
#include "WexUI/TestSupport/FakeHostSwapBluetooth.hpp"
#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexCore/HostSwap/HostSwapPeripheralAcquisitionCoordinator.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexCore/HostSwap/HostSwapDestinationStore.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "WexCore/tests/SyncedPreferencesFixture.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"
#include "platform/session/LinuxSystemSession.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "testing/Inbox.hpp"
#include "testing/LogindMock.hpp"
#include "testing/LoopbackUDPReceiver.hpp"

#include <gtest/gtest.h>


namespace WexloHelper {
namespace {

// The registry takes the place of the network: the helper and the other computer are given the
// same object and find each other inside the process. Browsing starts in a member initialiser,
// before a test body runs, so the inbox holds the channel announcements from the first one on.
class HelperHostSwapTest : public PreferencesTesting::SyncedPreferencesTest {
protected:
    HelperHostSwapTest() {
        advance(5); // the first iCloud synchronisation settles
        prefs = makePreferences();
    }

    // The order of these members matters. Browsing is built from the registry and its callbacks
    // push into the inbox, so it comes last and, as members are destroyed in reverse, goes first.
    std::shared_ptr<platform::mdns::InMemoryServiceRegistry> registry = std::make_shared<platform::mdns::InMemoryServiceRegistry>();
    // "found <host id>" and "lost" of the channels' announcements.
    WexTesting::Inbox<std::string> announcements;
    WexBase::Cancellable browsing = registry->browse(WexUI::HostSwapPairingManager::kServiceType, {
        .found = [this](const platform::mdns::ResolvedService& service) {
            // Browsing reports whatever is registered under the service type, so the TXT record is
            // tested before the event counts. The host id is read from the key "i", where at()
            // throws if it is missing. The lost callback gets just a string and no TXT record, so
            // it has no such filter.
            if (WexUI::isHostSwapChannelAnnouncement(service.txt)) announcements.push("found " + service.txt.at("i"));
        },
        .lost = [this](const std::string&) { announcements.push("lost"); },
    });

    // The count is cumulative over the test and starts at 1: announced(3, "found HOST-A") waits
    // for three events and compares events[2]. If the wait ends with fewer, the size check returns
    // false before the index is read. A count of 0 would index before the beginning, so callers
    // must not pass it.
    bool announced(std::size_t count, const std::string& event) {
        const auto events = announcements.waitFor(count);
        return events.size() >= count && events[count - 1] == event;
    }
};

TEST_F(HelperHostSwapTest, TheChannelRunsWhileHostSwapIsSwitchedOn) {
    // Counts the attempts to reach the registry, so that the first fails and the later ones
    // succeed.
    int connects = 0;
    WexTesting::Inbox<std::string> said;
    HelperHostSwap hostSwap({
        .preferences = prefs,
        .hostState = std::make_shared<WexUI::FixedHostSwapHostState>("HOST-A"),
        .hostDevice = [] { return WexFoundation::Device{.kind = WexFoundation::DeviceKind::host, .id = "HOST-A"}; },
        .connectRegistry =
            [&]() -> std::shared_ptr<platform::mdns::ServiceRegistry> {
            // The postfix increment makes the first call see 0 and throw; the second sees 1 and
            // gets the registry.
            if (connects++ == 0)
                throw platform::mdns::ServiceRegistryError(platform::mdns::ServiceRegistryError::Kind::daemonUnavailable, "no daemon");
            return registry;
        },
        .say = [&](std::string_view line) { said.push(std::string(line)); },
    });
    // Started with the preference still off, so what follows shows that the running helper reacts
    // to the switch and not just to its value at start.
    hostSwap.start();
    EXPECT_FALSE(hostSwap.channel()) << "off by default";

    prefs->isMultiHostEnabled().setWrappedValue(true);
    const auto lines = said.waitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    // The error thrown above carries only the text "no daemon", so the daemon's name has to come
    // from how the error's kind is reported, not from the text passed here.
    EXPECT_NE(lines[0].find("avahi-daemon"), std::string::npos) << lines[0];
    EXPECT_FALSE(hostSwap.channel());

    // The failed attempt leaves the preference on. It is switched off first so that there is a new
    // switch-on, which makes the second call to connectRegistry.
    prefs->isMultiHostEnabled().setWrappedValue(false);
    prefs->isMultiHostEnabled().setWrappedValue(true);
    EXPECT_TRUE(announced(1, "found HOST-A"));
    EXPECT_TRUE(hostSwap.channel());

    prefs->isMultiHostEnabled().setWrappedValue(false);
    EXPECT_TRUE(announced(2, "lost"));
    EXPECT_FALSE(hostSwap.channel());

    prefs->isMultiHostEnabled().setWrappedValue(true);
    EXPECT_TRUE(announced(3, "found HOST-A"));
    // The preference is still on here, so the fourth event can come only from stop() and not from
    // the switch.
    hostSwap.stop();
    EXPECT_TRUE(announced(4, "lost"));
    prefs->isMultiHostEnabled().setWrappedValue(false);
    prefs->isMultiHostEnabled().setWrappedValue(true);
    EXPECT_FALSE(hostSwap.channel()) << "stopped: the switch is no longer followed";
}

TEST_F(HelperHostSwapTest, APairedComputerLearnsTheHelpersHostStateAndItsSleep) {
    // The other computer, B: its own keys, channel, destinations and exchange.
    HostSwapTestSupport::InMemoryHostSwapKeys keysB;
    // Both this host state and the device handed to the exchange say HOST-B; that id is also the
    // one under which the helper stores the key and later finds the destination.
    WexUI::FixedHostSwapHostState hostB("HOST-B");
    const auto suiteB = platform::defaults::Defaults::open("groupB", root() / "B");
    WexCore::HostSwapDestinationStore destinationsB(*suiteB);
    WexTesting::Inbox<std::string> learnedB;
    WexUI::HostSwapChannel channelB(keysB, hostB, {.registry = registry, .displayName = [] { return std::string("B"); }});
    WexUI::HostSwapHostStateExchange exchangeB(channelB, hostB, destinationsB, {
        .hostDevice = [] { return WexFoundation::Device{.kind = WexFoundation::DeviceKind::host, .id = "HOST-B"}; },
        .displayName = [] { return std::string("B"); },
        .destinationChanged = [&](const std::string& peer) { learnedB.push(peer); },
    });
    // The exchange is built on the channel while the channel's events go to the exchange, so the
    // callbacks can be set only once both exist. They must be in place before activate(), or the
    // first connection could pass unheard.
    channelB.onPeerConnected = [&](const std::string& peer) { exchangeB.peerConnected(peer); };
    channelB.onMessage = [&](const std::string& peer, const WexUI::HostSwapChannelMessage& m) { exchangeB.received(peer, m); };
    // Pairing by hand: each side stores the other's shared key under the other's host id. Both
    // results are dereferenced, so both sides must have a key to give.
    keysB.addPairedKey("HOST-A", *prefs->ensureSharedMultiHostKey());
    prefs->addPairedKey("HOST-B", *keysB.ensureSharedMultiHostKey());

    // Holds the function that the helper hands over to be told of sleep, so the test can play the
    // system. It is declared before hostSwap because the Cancellable writes to it when the
    // observation ends, and it must still exist then.
    std::function<void(bool)> sleep;
    HelperHostSwap hostSwap({
        .preferences = prefs,
        .hostState = std::make_shared<WexUI::FixedHostSwapHostState>("HOST-A"),
        .hostDevice = [] { return WexFoundation::Device{.kind = WexFoundation::DeviceKind::host, .id = "HOST-A"}; },
        .observeSleep = [&](std::function<void(bool)> told) {
            sleep = std::move(told);
            // Cancelling empties the slot, and the test reads that at the end to see that stop()
            // has let go of the observation.
            return WexBase::Cancellable([&sleep] { sleep = nullptr; });
        },
        .displayName = [] { return std::string("Desk"); },
        .connectRegistry = [this] { return registry; },
    });
    // Here the preference is on before start(), the other way round from the test above: a switch
    // that is already on has to be picked up at start.
    prefs->isMultiHostEnabled().setWrappedValue(true);
    hostSwap.start();
    channelB.activate();
    ASSERT_EQ(learnedB.waitFor(1), std::vector<std::string>{"HOST-A"});
    ASSERT_EQ(destinationsB.destinations().size(), 1u);
    // The host device given to the helper has no name, so "Desk" can only have come from the
    // displayName option.
    EXPECT_EQ(destinationsB.destinations()[0].remoteHostDevice.name, "Desk");
    EXPECT_FALSE(destinationsB.destinations()[0].isSleeping());
    // The helper keeps B as a destination in the preferences' store.
    ASSERT_TRUE(eventually([&] { return !prefs->handoffDestinationStore()->destinations().empty(); }));
    ASSERT_EQ(prefs->handoffDestinationStore()->destinations().size(), 1u);
    EXPECT_EQ(prefs->handoffDestinationStore()->destinations()[0].id(), "HOST-B");

    // Calling an empty std::function throws, so the test stops here if the helper never asked to
    // observe sleep.
    ASSERT_TRUE(sleep);
    sleep(true);
    // The inbox keeps earlier entries: the first came with the connection, the second is the news
    // of the sleep.
    EXPECT_EQ(learnedB.waitFor(2).size(), 2u);
    EXPECT_TRUE(destinationsB.destinations()[0].isSleeping());
    hostSwap.stop();
    EXPECT_FALSE(sleep) << "the sleep observation ends with Host Swap";
    // The channel's callbacks use exchangeB, which is declared after the channel and so destroyed
    // before it. Invalidating the channel here ends its work while the exchange still exists.
    channelB.invalidate();
}

using WexloHelperTesting::connectedHeadset;
using WexloHelperTesting::PairedComputer;

// The other computer, B, in this process with a connected headset.
struct PeerB : PairedComputer {
    // The headset goes into the store during construction, before the test calls start(), so it is
    // already there when the computers connect. Its level of 0.8 is the first one the helper is
    // expected to show.
    PeerB(const std::filesystem::path& folder, std::shared_ptr<platform::mdns::ServiceRegistry> registry, WexCore::SyncedPreferences& helper)
        : PairedComputer(folder, std::move(registry), helper) {
        (void)store->apply({.feed = WexCore::DeviceFeedKind::headset, .event = WexCore::DeviceEventKind::found, .devices = {connectedHeadset(0.8)}});
    }
};

TEST_F(HelperHostSwapTest, APairedComputerShowsWithItsPeripheralsAndStateAndWakeUpSendsItsPacket) {
    PeerB b(root() / "B", registry, *prefs);
    auto& storeB = b.store;
    auto& exchangeB = b.exchange;
    auto& channelB = b.channel;

    // The helper's wake-up goes to the loopback receiver only.
    WexTesting::LoopbackUDPReceiver receiver;
    const auto liveDevices = std::make_shared<WexCore::LiveDevicesStore>();
    HelperHostSwap hostSwap({
        .preferences = prefs,
        .hostState = std::make_shared<WexUI::FixedHostSwapHostState>("HOST-A"),
        .hostDevice = [] { return WexFoundation::Device{.kind = WexFoundation::DeviceKind::host, .id = "HOST-A"}; },
        .displayName = [] { return std::string("Desk"); },
        .connectRegistry = [this] { return registry; },
        .liveDevices = liveDevices,
        .wakeOnLAN = WexFoundation::WakeOnLANTransport::loopback(receiver.port()),
    });
    WexTesting::Inbox<int> changes;
    // The observer is registered before Host Swap starts, so the change that first brings in the
    // other computer is reported to it as well.
    auto observation = hostSwap.observeComputers([&] { changes.push(1); });
    prefs->isMultiHostEnabled().setWrappedValue(true);
    hostSwap.start();
    b.start();

    // Polls until one computer with one device has the given state and battery level. computers()
    // is read once per attempt, so the conditions are about the same snapshot, and the sizes are
    // tested before the elements are indexed. The level is a floating-point number and is compared
    // with a tolerance of 1e-9.
    const auto shows = [&](WexUI::HostSwapRemoteComputer::State state, double level) {
        return eventually([&] {
            const auto computers = hostSwap.computers();
            return computers.size() == 1 && computers[0].state == state && computers[0].devices.size() == 1 &&
                   std::abs(computers[0].devices[0].batteries.at(0).level() - level) < 1e-9;
        });
    };
    ASSERT_TRUE(shows(WexUI::HostSwapRemoteComputer::State::awake, 0.8));
    EXPECT_FALSE(changes.waitFor(1).empty());
    auto computer = hostSwap.computers().at(0);
    EXPECT_EQ(computer.id(), "HOST-B");
    EXPECT_EQ(computer.name(), "Studio");
    EXPECT_EQ(computer.devices[0].name, "Kim's Buds");
    // On this side the device's source names the computer it came from, which tells it apart from
    // the helper's own peripherals.
    EXPECT_EQ(computer.devices[0].source, WexFoundation::DeviceSource::nearbyHost("HOST-B"));

    // A battery change there shows here.
    (void)storeB->apply({.feed = WexCore::DeviceFeedKind::headset, .event = WexCore::DeviceEventKind::changed, .devices = {connectedHeadset(0.5)}});
    // The state stays awake and only the level differs, so this waits for the new battery value
    // itself to cross over.
    ASSERT_TRUE(shows(WexUI::HostSwapRemoteComputer::State::awake, 0.5));

    // About to sleep: shown sleeping, its last batteries kept.
    exchangeB.hostStateChanged(WexCore::HostSwapHostWakeState::sleeping);
    ASSERT_TRUE(shows(WexUI::HostSwapRemoteComputer::State::sleeping, 0.5));
    EXPECT_TRUE(hostSwap.computers().at(0).isOutdated());

    hostSwap.wakeUp("HOST-B");
    const auto packet = receiver.next();
    // A magic packet is 6 bytes of 0xff followed by the hardware address 16 times: 6 + 16 * 6 =
    // 102 bytes. The size is asserted first because the iterators below rely on it.
    ASSERT_EQ(packet.size(), 102u);
    EXPECT_EQ(WexBase::Data(packet.begin(), packet.begin() + 6), WexBase::Data(6, 0xff));
    const WexBase::Data address{0x02, 0xbb, 0x00, 0x00, 0x00, 0x02};
    // Copy n fills bytes 6 + 6n up to, but not including, 12 + 6n: copy 0 is bytes 6 to 11 and
    // copy 15 is bytes 96 to 101, the end of the packet.
    for (std::size_t copy = 0; copy < 16; ++copy)
        EXPECT_EQ(WexBase::Data(packet.begin() + 6 + 6 * copy, packet.begin() + 12 + 6 * copy), address) << copy;

    // Not connected any more: shown so until it comes back.
    exchangeB.hostStateChanged();
    // The other computer is brought back to awake first, so that the change to notConnected is
    // seen from a connected, waking computer and not from the sleeping one above.
    ASSERT_TRUE(shows(WexUI::HostSwapRemoteComputer::State::awake, 0.5));
    channelB.invalidate();
    ASSERT_TRUE(shows(WexUI::HostSwapRemoteComputer::State::notConnected, 0.5));
    // No longer paired: not shown.
    prefs->modifyPairedMultiHostKeys([](std::vector<WexCore::HostSwapPairedKey>& keys) {
        keys.clear();
        return true;
    });
    // Read at once and not polled: the computer has to be left out as soon as its key is gone,
    // although its channel was closed earlier and nothing more arrives from it.
    EXPECT_TRUE(hostSwap.computers().empty());

    // Switched off: the other computer's peripherals leave the store.
    prefs->isMultiHostEnabled().setWrappedValue(false);
    // Waiting for the channel to go gives the order for the next checks: by then the peripherals
    // must already have left the store, so it is read just once.
    ASSERT_TRUE(eventually([&] { return !hostSwap.channel(); }));
    EXPECT_FALSE(liveDevices->contains("HEADSET"));
    EXPECT_TRUE(hostSwap.computers().empty());
    hostSwap.stop();
}

// Through logind (python3-dbusmock's template): the helper's computer going
// to sleep shows as sleeping on the other computer, and awake after it
// wakes; unpaired, the other computer's peripherals go once it speaks.
TEST_F(HelperHostSwapTest, ThisComputersSleepFromTheLoginSessionShowsOnTheOtherComputer) {
    PeerB b(root() / "B", registry, *prefs);
    // The mock comes before the session, so that it is already there when the session is made.
    WexTesting::LogindMock logind;
    // The session gets a plain pointer to this queue, so the queue is declared first and destroyed
    // after it.
    const platform::dispatch::DispatchQueue sessionEvents("HelperHostSwapTestSession");
    // A schema no machine has: GSettings stays closed.
    const auto session =
        platform::session::makeLinuxSystemSession({.queue = &sessionEvents, .notificationsSchema = "org.wexlo.test.none"});
    const auto liveDevices = std::make_shared<WexCore::LiveDevicesStore>();
    HelperHostSwap hostSwap({
        .preferences = prefs,
        .hostState = std::make_shared<WexUI::FixedHostSwapHostState>("HOST-A"),
        .hostDevice = [] { return WexFoundation::Device{.kind = WexFoundation::DeviceKind::host, .id = "HOST-A"}; },
        .observeSleep = HelperHostSwap::sleepOf(session),
        .displayName = [] { return std::string("Desk"); },
        .connectRegistry = [this] { return registry; },
        .liveDevices = liveDevices,
    });
    prefs->isMultiHostEnabled().setWrappedValue(true);
    hostSwap.start();
    b.start();
    // Looks from the other side than the test before: these are the computers that B shows, and
    // the helper must be the only one among them.
    const auto shownAs = [&](WexUI::HostSwapRemoteComputer::State state) {
        return eventually([&] {
            const auto computers = b.computers();
            return computers.size() == 1 && computers[0].id() == "HOST-A" && computers[0].state == state;
        });
    };
    ASSERT_TRUE(shownAs(WexUI::HostSwapRemoteComputer::State::awake));
    // logind sends this signal with true just before the computer sleeps and with false after it
    // has woken. The session passes it on through sleepOf, and the helper's channel carries it to
    // B.
    logind.emitManagerSignal("PrepareForSleep", "[<true>]");
    ASSERT_TRUE(shownAs(WexUI::HostSwapRemoteComputer::State::sleeping));
    EXPECT_EQ(b.computers().at(0).name(), "Desk");
    logind.emitManagerSignal("PrepareForSleep", "[<false>]");
    ASSERT_TRUE(shownAs(WexUI::HostSwapRemoteComputer::State::awake));

    // B unpaired here: its next frame is refused, its connection closes and
    // its peripherals leave the store.
    ASSERT_TRUE(eventually([&] { return liveDevices->contains("HEADSET"); }));
    // The wait above makes sure that the headset has arrived before the key goes; otherwise the
    // last check could pass with nothing to remove.
    prefs->modifyPairedMultiHostKeys([](std::vector<WexCore::HostSwapPairedKey>& keys) {
        keys.clear();
        return true;
    });
    b.exchange.hostStateChanged();
    EXPECT_TRUE(eventually([&] { return !liveDevices->contains("HEADSET"); }));
    hostSwap.stop();
}

// The same headset seen from either side. An empty source gives a local, paired device;
// budsOf("HOST-A") gives one that belongs to that computer and is not paired here. The id and
// address stay the same, so both sides speak of one device.
WexFoundation::Device budsOf(const std::string& source) {
    return WexFoundation::Device{.source = source.empty() ? WexFoundation::DeviceSource::local() : WexFoundation::DeviceSource::nearbyHost(source),
                                 .kind = WexFoundation::DeviceKind::headset,
                                 .id = "BUDS",
                                 .name = "Kim's Buds",
                                 .isPaired = source.empty(),
                                 .address = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};
}

// The other computer, B, beside the helper's, with a Bluetooth of its own
// and its transfers.
struct OtherComputer : PairedComputer {
    // Each side has its own fake, so a test can tell where the headset is paired by asking both.
    // The transfer driver uses this one's hardware and is declared after it, so it is released
    // first.
    std::shared_ptr<WexUI::FakeHostSwapBluetooth> bluetooth = std::make_shared<WexUI::FakeHostSwapBluetooth>();
    std::shared_ptr<WexUI::HostSwapTransferDriver> transfers;
    WexTesting::Inbox<WexUI::HostSwapTransferProgress> progress;
    WexBase::Cancellable observation;

    OtherComputer(const std::filesystem::path& folder, std::shared_ptr<platform::mdns::ServiceRegistry> registry,
                  WexCore::SyncedPreferences& helper)
        : PairedComputer(folder, std::move(registry), helper) {
        // Made in the constructor body because the callbacks need the base's channel, which exists
        // by then. They capture this, so the object must stay where it is.
        transfers = WexUI::HostSwapTransferDriver::make({
            .send = [this](const std::string& peer, const WexUI::HostSwapTransferMessage& m) { return channel.send(peer, m); },
            .pairingSlot = WexCore::HostSwapPeripheralAcquisitionCoordinator::make(),
            .hardware = bluetooth->hardware(),
            .hostDevice = [] { return WexFoundation::Device{.kind = WexFoundation::DeviceKind::host, .id = "HOST-B"}; },
            .localPeripheral = [this](const WexFoundation::WCBluetoothAddress& address) -> std::optional<WexFoundation::Device> {
                // The answer follows the fake's pairing: once the headset is paired elsewhere, or
                // for a different address, there is no local peripheral to report.
                if (!bluetooth->isPaired() || address.dataRepresentation() != budsOf("").address) return std::nullopt;
                return budsOf("");
            },
        });
        observation = transfers->observe([this](const WexUI::HostSwapTransferProgress& p) { progress.push(p); });
        // Transfer messages and the loss of a connection both have to reach the driver; without
        // the second, a transfer cut off midway would not be told that its peer is gone. They are
        // set before start() is called.
        onTransfer = [this](const std::string& peer, const WexUI::HostSwapTransferMessage& m) { transfers->received(peer, m); };
        onDisconnected = [this](const std::string& peer) { transfers->peerDisconnected(peer); };
    }
    // The base outlives this struct's own members, yet its channel's callbacks use the driver. The
    // channel is therefore ended first, so that it brings nothing more, and then the driver, while
    // both still exist.
    ~OtherComputer() {
        channel.invalidate();
        transfers->invalidate();
    }
};

// The first progress that satisfies `done`, waiting for it (bounded).
std::optional<WexUI::HostSwapTransferProgress> first(WexTesting::Inbox<WexUI::HostSwapTransferProgress>& inbox,
                                                     const std::function<bool(const WexUI::HostSwapTransferProgress&)>& done) {
    // The predicate looks at the whole history, so a progress that came before this call counts
    // too. If the wait runs out, the search below finds nothing and the result is empty, which the
    // callers assert on.
    const auto seen = inbox.waitUntil([&](const auto& all) { return std::any_of(all.begin(), all.end(), done); });
    const auto found = std::find_if(seen.begin(), seen.end(), done);
    return found == seen.end() ? std::nullopt : std::optional(*found);
}

class HelperHostSwapTransferTest : public HelperHostSwapTest {
protected:
    // The base class is constructed before the members, so the folder, registry and preferences
    // used here are ready.
    OtherComputer b{root() / "B", registry, *prefs};
    const std::shared_ptr<WexCore::LiveDevicesStore> liveDevices = std::make_shared<WexCore::LiveDevicesStore>();
    std::shared_ptr<WexUI::FakeHostSwapBluetooth> bluetooth = std::make_shared<WexUI::FakeHostSwapBluetooth>();
    WexTesting::Inbox<WexUI::HostSwapTransferProgress> shown;
    WexTesting::Inbox<std::string> told;
    // The callbacks capture this and use the Bluetooth fake and both inboxes, so hostSwap is
    // declared after them: they exist before it is built and are destroyed after it.
    HelperHostSwap hostSwap{{
        .preferences = prefs,
        .hostState = std::make_shared<WexUI::FixedHostSwapHostState>("HOST-A"),
        .hostDevice = [] { return WexFoundation::Device{.kind = WexFoundation::DeviceKind::host, .id = "HOST-A"}; },
        .displayName = [] { return std::string("Desk"); },
        .connectRegistry = [this] { return registry; },
        .liveDevices = liveDevices,
        .transferHardware = [this] { return std::optional(bluetooth->hardware()); },
        .localPeripheral = [this](const WexFoundation::WCBluetoothAddress& address) -> std::optional<WexFoundation::Device> {
            if (!bluetooth->isPaired() || address.dataRepresentation() != budsOf("").address) return std::nullopt;
            return budsOf("");
        },
        .transferChanged = [this](const WexUI::HostSwapTransferProgress& p) { shown.push(p); },
        .notify = [this](const std::string& title, const std::string& body) { told.push(title + ": " + body); },
    }};

    void SetUp() override {
        // The headset starts out paired with the helper; the tests that move it away rely on this,
        // and the one that receives it undoes it first.
        bluetooth->setPaired(true, "Kim's Buds");
        prefs->isMultiHostEnabled().setWrappedValue(true);
        hostSwap.start();
        b.start();
        // Transfers travel over the channel, so no test begins before the connection is up. A
        // failed assertion in SetUp makes gtest skip the test body.
        ASSERT_EQ(b.connected.waitFor(1), std::vector<std::string>{"HOST-A"});
        // The helper knows B (its name) before a transfer begins.
        ASSERT_TRUE(eventually([&] {
            const auto computers = hostSwap.computers();
            return computers.size() == 1 && computers[0].state == WexUI::HostSwapRemoteComputer::State::awake;
        }));
    }
    // gtest runs this even when SetUp failed, so Host Swap is stopped in either case.
    void TearDown() override { hostSwap.stop(); }

    // The picker over these live devices, the helper's other computers and
    // its transfers, Host Swap on.
    std::unique_ptr<HelperHostSwapPicker> pickerOver(std::shared_ptr<WexCore::LiveDevicesStore> devices) {
        // The picker is handed functions and not values for the computers and the transfers, so it
        // asks the running helper when it needs them. The switch is fixed: isEnabled answers true
        // and enable does nothing.
        return std::make_unique<HelperHostSwapPicker>(HelperHostSwapPicker::Options{
            .isEnabled = [] { return true; },
            .observeEnabled = [this](std::function<void()> changed) { return never.sink([changed](const bool&) { changed(); }); },
            .enable = [] {},
            .devices = std::move(devices),
            .canBeSent = &WexUI::HostSwapDeviceExchange::isShared,
            .computers = [this] { return hostSwap.computers(); },
            .transfers = [this] { return HelperHostSwapPicker::Transfers::of(hostSwap.transfers()); },
        });
    }
    // Nothing is sent on this subject, so the picker can observe the switch without being told of
    // a change.
    WexFoundation::Subject<bool> never;
};

TEST_F(HelperHostSwapTransferTest, TheOtherComputerTakesTheHelpersHeadsetAndTheHelperShowsEachState) {
    ASSERT_TRUE(hostSwap.transfers());
    // The side that wants the headset starts the transfer and names the computer that has it. The
    // result holds the transfer's id as a string when it has started, and another type otherwise.
    const auto started = b.transfers->receive(budsOf("HOST-A"), "HOST-A");
    ASSERT_TRUE(std::holds_alternative<std::string>(started));
    const auto finished = [](const WexUI::HostSwapTransferProgress& p) { return p.isFinished; };
    // Each side finishes by its own messages, so both are waited for before the results are
    // compared.
    const auto there = first(b.progress, finished);
    const auto here = first(shown, finished);
    ASSERT_TRUE(there && here);
    EXPECT_TRUE(there->succeeded());
    EXPECT_TRUE(here->succeeded());
    EXPECT_FALSE(bluetooth->isPaired());
    EXPECT_TRUE(b.bluetooth->isPaired());
    EXPECT_EQ(b.bluetooth->name(), "Kim's Buds");
    // The helper's side, in order, as the action HUD shows it.
    std::vector<std::string> texts;
    // Repeats in a row are folded into one, as a state may be reported more than once. Repeats
    // further apart stay, which is why "Waiting for Studio" is expected twice: before the helper
    // disconnects the headset and after.
    for (const auto& p : shown.values()) {
        if (texts.empty() || texts.back() != p.shortText) texts.push_back(p.shortText);
    }
    // The other computer told its name with its host state.
    EXPECT_EQ(texts, (std::vector<std::string>{"Waiting for Studio", "Disconnecting", "Waiting for Studio", "Moved to Studio"}));
    EXPECT_EQ(here->peripheralName, "Kim's Buds");
    // The notification is kept for a headset that comes back; a transfer that succeeds shows only
    // its progress.
    EXPECT_TRUE(told.values().empty());
}

TEST_F(HelperHostSwapTransferTest, SwitchingHostSwapOffMidwayEndsTheTransferWithTheHeadsetPairedHereAgain) {
    // With pairings held, B's attempt hangs at a known point: the helper has already let the
    // headset go, and B does not have it yet.
    b.bluetooth->holdPairings();
    const auto id = std::get<std::string>(b.transfers->receive(budsOf("HOST-A"), "HOST-A"));
    // Seeing the "pair" call is the signal that this point has been reached, so the switch below
    // falls in the middle of the transfer and not before it.
    ASSERT_TRUE(b.bluetooth->calls.waitFor(1) == std::vector<std::string>{"pair"});
    ASSERT_FALSE(bluetooth->isPaired());

    prefs->isMultiHostEnabled().setWrappedValue(false);
    // Waits for the outcome of pairing again and not for isFinished, which by itself does not say
    // whether the headset is back.
    const auto repaired = first(shown, [](const WexUI::HostSwapTransferProgress& p) {
        return p.reacquisition == WexUI::HostSwapTransferProgress::Reacquisition::succeeded;
    });
    ASSERT_TRUE(repaired);
    // The error and the reacquisition are separate: the transfer stays cancelled even though the
    // headset was paired here again.
    EXPECT_EQ(repaired->error, WexCore::HostSwapTransferOperationError::cancelled());
    EXPECT_TRUE(bluetooth->isPaired());
    EXPECT_EQ(told.waitFor(1), std::vector<std::string>{"Kim's Buds: Now connected to This Computer"});
    // The other computer lost the connection: its side ended too, its pairing stopped.
    const auto there = first(b.progress, [&](const WexUI::HostSwapTransferProgress& p) { return p.transferID == id && p.isFinished; });
    ASSERT_TRUE(there);
    EXPECT_EQ(there->error, WexCore::HostSwapTransferOperationError::cancelled());
    EXPECT_FALSE(b.bluetooth->isPaired());
}


// The picker's Send over the helper's running transfers: the headset goes
// to the other computer, and the picker hears each state, the last one
// finished without an error.
TEST_F(HelperHostSwapTransferTest, ThePickersSendMovesTheHeadsetToTheOtherComputer) {
    // A store of its own, holding just the local headset, so the snapshot's list can be compared
    // exactly.
    auto store = std::make_shared<WexCore::LiveDevicesStore>();
    auto buds = budsOf("");
    buds.isConnectedToHost = true;
    (void)store->apply({.feed = WexCore::DeviceFeedKind::headset, .event = WexCore::DeviceEventKind::found, .devices = {buds}});
    const auto picker = pickerOver(store);
    WexTesting::Inbox<WexUI::HostSwapPickerTransferUpdate> updates;
    // Observing starts before the send, so that the first states are heard too.
    auto token = picker->observeTransfers([&](const WexUI::HostSwapPickerTransferUpdate& update) { updates.push(update); });
    EXPECT_EQ(picker->snapshot().localPeripherals, (std::vector<WexUI::HostSwapPickerPeripheral>{{"BUDS", "Kim's Buds"}}));

    picker->startSend({"BUDS"}, "HOST-B");
    // One headset is sent, so its first finished update is the end of the whole send. If the wait
    // runs out, the checks below fail instead of hanging.
    const auto seen = updates.waitUntil([](const auto& all) { return !all.empty() && all.back().finished; });
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().finished);
    // A failed transfer can be finished as well, so the state has to be looked at besides the
    // flag.
    EXPECT_FALSE(seen.back().state.is<WexCore::ModernHostSwapTransferState::Failed>()) << seen.back().text();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& update) { return update.text() == "Disconnecting Kim's Buds"; }));
    for (const auto& update : seen) EXPECT_EQ(update.peripheralID, "BUDS");
    EXPECT_FALSE(bluetooth->isPaired());
    EXPECT_TRUE(b.bluetooth->isPaired());
    EXPECT_EQ(b.bluetooth->name(), "Kim's Buds");
}

// The picker's Receive over the helper's running transfers: the headset the
// other computer shows (connected and paired there) is listed under that
// computer, and once chosen it moves here with its name; the picker hears
// each state, the last one finished without an error.
TEST_F(HelperHostSwapTransferTest, ThePickersReceiveTakesTheOtherComputersHeadset) {
    // SetUp paired the headset here; the roles are turned round so that it starts at the other
    // computer.
    bluetooth->setPaired(false);
    b.bluetooth->setPaired(true, "Kim's Buds");
    auto buds = budsOf("");
    buds.isConnectedToHost = true;
    (void)b.store->apply({.feed = WexCore::DeviceFeedKind::headset, .event = WexCore::DeviceEventKind::found, .devices = {buds}});
    // This is the store that the helper itself fills from the other computer. The headset
    // therefore really is among the picker's devices, which gives the check on localPeripherals
    // its meaning: it must be left out because of its source.
    const auto picker = pickerOver(liveDevices);
    const WexUI::HostSwapPickerRemoteGroup studio{.computer = {.id = "HOST-B", .name = "Studio"},
                                                  .peripherals = {{"BUDS", "Kim's Buds"}}};
    // Polled because the headset has to travel from B's store over the channel. The comparison
    // also fails if there is a second group or a second peripheral.
    ASSERT_TRUE(eventually([&] { return picker->snapshot().remoteGroups == std::vector{studio}; }));
    EXPECT_TRUE(picker->snapshot().localPeripherals.empty()) << "another computer's headset is not this one's to send";
    WexTesting::Inbox<WexUI::HostSwapPickerTransferUpdate> updates;
    auto token = picker->observeTransfers([&](const WexUI::HostSwapPickerTransferUpdate& update) { updates.push(update); });

    // The choice names the computer together with the peripheral, because the headset is taken
    // from a particular computer.
    picker->startReceive({{.computerID = "HOST-B", .peripheralID = "BUDS"}});
    const auto seen = updates.waitUntil([](const auto& all) { return !all.empty() && all.back().finished; });
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.back().state.is<WexCore::ModernHostSwapTransferState::Failed>()) << seen.back().text();
    for (const auto& update : seen) EXPECT_EQ(update.peripheralID, "BUDS");
    EXPECT_TRUE(bluetooth->isPaired());
    EXPECT_EQ(bluetooth->name(), "Kim's Buds");
    EXPECT_FALSE(b.bluetooth->isPaired());
    // The picker's updates tell only of the helper's side, so the end of the transfer at B is
    // waited for separately.
    const auto there = first(b.progress, [](const WexUI::HostSwapTransferProgress& p) { return p.isFinished; });
    ASSERT_TRUE(there);
    EXPECT_TRUE(there->succeeded());
    EXPECT_EQ(there->peripheralName, "Kim's Buds");
}


} // namespace
} // namespace WexloHelper
