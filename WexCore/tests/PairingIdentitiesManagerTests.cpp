/*
 * Checks how a look-up turns a peripheral's identifier and advertised name into pairing
 * information, and when the answer is cached or the peripheral lands on the central's deny list.
 * The fixture replays advertisements into a backend, builds a central on that and a manager on the
 * central; an answer can then come from the classic client, the paired-device directory or the
 * advertised name. The manager's time comes from a manual clock, while the effects of posted
 * events are polled for in real time. The last test covers the observer that registers with the
 * classic client for pairing events.
 */
#include "WexCore/Discovery/ClassicDevicePairingObserver.hpp"
#include "WexCore/Discovery/PairingIdentitiesManager.hpp"

#include "DiscoveryTestSupport.hpp"

#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include "testing/HexBytes.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <tuple>

using namespace WexCore;
using WexCoreTesting::MemoryClassicDeviceClient;
namespace bt = platform::bluetooth;
namespace le = platform::bluetooth::le;
using namespace std::chrono_literals;

namespace {

// Goes into both the replayed advertisements and the look-up requests, so the two carry the same
// bytes.
const std::string kIdentityMfgHex = "4c000719011420205a13001100000102030405060708090a0b0c0d0e0f";

// Polls every 5 ms for up to 10 s of real time; the manual clock plays no part. The condition is
// tested before the deadline, so one that already holds returns true without a sleep, and one that
// stays false ends in false instead of a hang. Used after a posted event, whose effect may come
// after the post has returned.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The order of the members matters. The folder comes before the center that opens a path inside
// it, and the clock before the objects that are given its address. Destruction runs in reverse, so
// the manager goes first, then the central and the backend, while the clock and the folder are
// still there.
struct IdentityFixture {
    WexTesting::TemporaryFolder folder;
    platform::dispatch::ManualClock clock;
    std::shared_ptr<bt::MemoryPairedDeviceDirectory> directory = std::make_shared<bt::MemoryPairedDeviceDirectory>();
    std::shared_ptr<MemoryClassicDeviceClient> classic = std::make_shared<MemoryClassicDeviceClient>();
    std::shared_ptr<platform::notify::NotifyCenter> center = platform::notify::NotifyCenter::open(folder.path() / "notify");
    std::shared_ptr<le::ReplayCentral> backend;
    std::shared_ptr<WexCentralManager> central;
    std::shared_ptr<PairingIdentitiesManager> manager;

    // Peripherals the backend has heard, by address; the manager on `queue` when one is given.
    explicit IdentityFixture(const std::vector<std::string>& addresses = {"5A:11:22:33:44:55", "5A:11:22:33:44:66"},
                             std::optional<platform::dispatch::DispatchQueue> queue = std::nullopt) {
        // One JSON line per address, all at time 0, so the tests can look these peripherals up
        // without moving the clock.
        std::string lines;
        for (const auto& address : addresses) {
            lines += "{\"t\": 0, \"address\": \"" + address + "\", \"type\": \"random\", \"mfg\": \"" + kIdentityMfgHex + "\"}\n";
        }
        std::istringstream input(lines);
        backend = std::make_shared<le::ReplayCentral>(le::parseReplay(input, "identity.jsonl"), clock);
        backend->start({});
        backend->begin();
        // The central has a queue of its own, so a queue given to the fixture is shared with the
        // manager alone.
        central = WexCentralManager::make(backend, {}, platform::dispatch::DispatchQueue("IdentityTestsCentral"),
                                          {.clock = &clock});
        manager = PairingIdentitiesManager::make(
            central, {.classicClient = classic,
                      .directory = directory,
                      .notifications = WexFoundation::SystemNotificationStreamer::make(center, &clock),
                      .clock = &clock,
                      .queue = std::move(queue)});
    }

    // The identifier is made from the address and its type together, so the type here has to match
    // the "random" in the replay lines. The text must be a valid address, because the parsed
    // result is dereferenced unchecked.
    static WexBase::UUID peripheralAt(const std::string& address) {
        return le::peripheralIdentifier(*bt::BluetoothAddress::fromString(address), bt::AddressType::random);
    }
    // The name stands for what the peripheral advertised; without one the manager has to find a
    // name elsewhere.
    static BLEIdentityRequest request(const std::string& address, std::optional<std::string> name = {}) {
        const auto bytes = WexTesting::hexBytes(kIdentityMfgHex);
        return {.data = WexBase::Data(bytes.begin(), bytes.end()), .peripheral = {peripheralAt(address), std::move(name)}};
    }
    std::optional<DevicePairingInfo> identify(const std::string& address, std::optional<std::string> name = {}) {
        return manager->identity(request(address, std::move(name)));
    }
    // Asks the central, not the manager, so it shows what a look-up did to the deny list apart
    // from what it returned.
    bool denied(const std::string& address) { return central->shouldSuppress(WexCentralManager::key(peripheralAt(address))); }
};

// The fixed address differs from the peripherals' addresses, so an answer that carries it must
// have come from the classic record.
WexClassic::BluetoothClassicDevice classicDevice(const std::string& name, bool paired) {
    WexClassic::BluetoothClassicDevice device;
    device.name = name;
    device.isPaired = paired;
    device.address = WexFoundation::WCBluetoothAddress("10:00:00:00:00:09");
    return device;
}

} // namespace

TEST(PairingIdentitiesManager, PairedClassicDeviceAnswersWithItsNameWhateverTheDirectorySays) {
    // The classic record is filed under the peripheral's identifier string, not its address. Its
    // name loses the trailing " - Find My" on the way out, and the address in the answer is the
    // record's own.
    IdentityFixture f;
    const auto id = IdentityFixture::peripheralAt("5A:11:22:33:44:55").uuidString();
    f.classic->devices[id] = classicDevice("Kitchen Buds - Find My", true);
    const auto info = f.identify("5A:11:22:33:44:55");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Kitchen Buds");
    EXPECT_TRUE(info->isPaired);
    EXPECT_EQ(info->address.stringRepresentation(), "10:00:00:00:00:09");
    // Cached: a changed classic record is not consulted again.
    f.classic->devices[id] = classicDevice("Other", true);
    EXPECT_EQ(f.identify("5A:11:22:33:44:55")->name, "Kitchen Buds");
    EXPECT_EQ(f.manager->cachedIdentityCount(), 1u);
    // The shared form hands out the cached entry itself, not a copy.
    const auto shared = f.manager->sharedIdentity(IdentityFixture::request("5A:11:22:33:44:55"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(*shared, *info);
    // Compares the pointers, so an equal but separate copy would fail here.
    EXPECT_EQ(f.manager->sharedIdentity(IdentityFixture::request("5A:11:22:33:44:55")), shared);
}

// With no classic record in any row, the advertised name and the directory decide. An advertised
// name loses one suffix, not all: "Buds - Find My - Find My" gives "Buds - Find My". A paired
// device at the peripheral's own address gives a verified answer; one at another address is still
// offered, with its own address, but unverified. An alias that merely spells the address, even
// with dashes and in lower case, does not count as a name.
TEST(PairingIdentitiesManager, DirectoryRouteTable) {
    struct Case {
        std::string name;
        std::optional<std::string> advertisedName;
        // Empty leaves the directory without devices for that row.
        std::optional<bt::PairedDevice> paired;
        std::optional<DevicePairingInfo> expected;
    };
    const auto at = *bt::BluetoothAddress::fromString("5A:11:22:33:44:55");
    const auto elsewhere = *bt::BluetoothAddress::fromString("10:00:00:00:00:01");
    const auto info = [](std::string name, const char* address, bool paired, bool verified) {
        return DevicePairingInfo{std::move(name), WexFoundation::WCBluetoothAddress(address), paired, verified};
    };
    const std::vector<Case> cases = {
        {"named, unknown to the directory", std::string("Buds - Find My - Find My"), std::nullopt,
         info("Buds - Find My", "5a:11:22:33:44:55", false, true)},
        {"alias of the device BlueZ resolved", std::nullopt, bt::PairedDevice{at, true, "Kitchen Buds", 0x4C, 0x2014},
         info("Kitchen Buds", "5a:11:22:33:44:55", true, true)},
        {"guess by product stays unverified", std::nullopt,
         bt::PairedDevice{elsewhere, true, "Kitchen Buds", 0x4C, 0x2014}, info("Kitchen Buds", "10:00:00:00:00:01", true, false)},
        {"alias that is the address text", std::nullopt, bt::PairedDevice{at, true, "5a-11-22-33-44-55", 0x4C, 0x2014},
         std::nullopt},
        {"no name anywhere", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new fixture for each row, since all rows use the same address and a cached answer or
        // deny-list entry would carry over to the next.
        IdentityFixture f;
        if (c.paired) f.directory->update(*c.paired);
        EXPECT_EQ(f.identify("5A:11:22:33:44:55", c.advertisedName), c.expected) << c.name;
        // A peripheral is deny-listed exactly when it got no answer, so the unverified guess keeps
        // its peripheral off the list.
        EXPECT_EQ(f.denied("5A:11:22:33:44:55"), !c.expected) << c.name;
    }
}

TEST(PairingIdentitiesManager, MissesAreCachedAndDenyListedUntilTheCacheIsEmptied) {
    IdentityFixture f;
    EXPECT_FALSE(f.identify("5A:11:22:33:44:55"));
    EXPECT_TRUE(f.denied("5A:11:22:33:44:55"));
    // Clears the central's list but leaves the manager's cache alone, so the entry seen after the
    // next look-up must have been added by that look-up.
    f.central->clearDenyList();
    // Now resolvable, but the cached miss answers (and deny-lists again).
    f.directory->update({*bt::BluetoothAddress::fromString("5A:11:22:33:44:55"), true, "Buds", 0x4C, 0x2014});
    EXPECT_FALSE(f.identify("5A:11:22:33:44:55"));
    EXPECT_TRUE(f.denied("5A:11:22:33:44:55"));
    // Drops the cached miss for this one peripheral, and the next look-up reaches the directory
    // entry added above.
    f.manager->invalidateCachedIdentity(IdentityFixture::peripheralAt("5A:11:22:33:44:55"));
    EXPECT_EQ(f.identify("5A:11:22:33:44:55")->name, "Buds");
    // A peripheral the backend never reported has no address: nothing, and deny-listed.
    EXPECT_FALSE(f.identify("5A:11:22:33:44:77", std::string("Named")));
    EXPECT_TRUE(f.denied("5A:11:22:33:44:77"));
}

// On a queue it shares with the scanner, a look-up from that queue's own
// work runs in place, on the same thread, and fills the same cache that
// other threads' look-ups (which wait for the queue) read.
TEST(PairingIdentitiesManager, OnASharedQueueLookUpsFromItsWorkRunInPlace) {
    const platform::dispatch::DispatchQueue scan("IdentityTestsScan");
    IdentityFixture f({"5A:11:22:33:44:55", "5A:11:22:33:44:66"}, scan);
    f.directory->update({*bt::BluetoothAddress::fromString("5A:11:22:33:44:55"), true, "Buds", 0x4C, 0x2014});
    // The block runs as the queue's own work. A look-up that waited for the queue here would be
    // waiting for the very work it is part of, so it has to run directly.
    const auto [info, sameThread, count] = scan.sync([&] {
        const auto caller = std::this_thread::get_id();
        std::thread::id resolvedOn;
        // Records the thread on which the classic client is asked. That client knows no device
        // here, so the name still comes from the directory.
        f.classic->onLookup = [&] { resolvedOn = std::this_thread::get_id(); };
        auto answer = f.identify("5A:11:22:33:44:55");
        // The hook refers to locals of this block and must be gone before they are.
        f.classic->onLookup = nullptr;
        return std::make_tuple(answer, resolvedOn == caller, f.manager->cachedIdentityCount());
    });
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Buds");
    EXPECT_TRUE(sameThread);
    EXPECT_EQ(count, 1u);
    // From another thread: answered from the cache the queue's work filled.
    f.directory->update({*bt::BluetoothAddress::fromString("5A:11:22:33:44:55"), true, "Renamed", 0x4C, 0x2014});
    EXPECT_EQ(f.identify("5A:11:22:33:44:55")->name, "Buds");
}

// A pairing notification empties the cache and the deny list and opens a
// 10 s window (timed from the first notification) in which nothing is cached
// or deny-listed; a name change only empties the cache.
TEST(PairingIdentitiesManager, PairingNotificationsOpenTheCacheBypassWindow) {
    IdentityFixture f;
    f.manager->activate();
    f.manager->activate();  // starts nothing new
    EXPECT_EQ(f.classic->registrations, 1);
    // Leaves a cached miss and a deny-list entry, so that the notification has something to clear.
    EXPECT_FALSE(f.identify("5A:11:22:33:44:55"));
    ASSERT_TRUE(f.denied("5A:11:22:33:44:55"));

    f.center->post(PairingIdentitiesManager::pairingNotification);
    ASSERT_TRUE(eventually([&] { return f.manager->shouldIgnoreIdentityCache(); }));
    EXPECT_FALSE(f.denied("5A:11:22:33:44:55"));
    EXPECT_EQ(f.manager->cachedIdentityCount(), 0u);
    // The look-up still runs and finds nothing, but inside the window it leaves no trace in the
    // cache or the deny list.
    EXPECT_FALSE(f.identify("5A:11:22:33:44:55"));
    EXPECT_FALSE(f.denied("5A:11:22:33:44:55"));
    EXPECT_EQ(f.manager->cachedIdentityCount(), 0u);

    f.clock.advance(5s);
    // The second notification is seen when it clears the deny list again.
    f.central->addToDenyList(IdentityFixture::peripheralAt("5A:11:22:33:44:66"));
    f.center->post(PairingIdentitiesManager::pairingNotification);
    ASSERT_TRUE(eventually([&] { return !f.denied("5A:11:22:33:44:66"); }));
    EXPECT_TRUE(f.manager->shouldIgnoreIdentityCache());
    // The clock now stands at 10 s. Had the second notification restarted the window at 5 s, it
    // would last until 15 s, and the poll below would time out because nothing else moves the
    // clock.
    f.clock.advance(5s);  // 10 s after the first
    ASSERT_TRUE(eventually([&] { return !f.manager->shouldIgnoreIdentityCache(); }));
    // With the window closed a miss is cached and deny-listed again, which also sets up the name
    // change below.
    EXPECT_FALSE(f.identify("5A:11:22:33:44:55"));
    EXPECT_TRUE(f.denied("5A:11:22:33:44:55"));
    EXPECT_EQ(f.manager->cachedIdentityCount(), 1u);

    // A name change: cache emptied, deny list and window untouched.
    f.classic->post(ClassicDeviceClient::Event::deviceNameChanged, classicDevice("x", true));
    ASSERT_TRUE(eventually([&] { return f.manager->cachedIdentityCount() == 0; }));
    EXPECT_TRUE(f.denied("5A:11:22:33:44:55"));
    EXPECT_FALSE(f.manager->shouldIgnoreIdentityCache());

    // Fills the emptied cache again, so the count after invalidate() means something.
    EXPECT_FALSE(f.identify("5A:11:22:33:44:55"));
    f.manager->invalidate();
    EXPECT_EQ(f.classic->removals, 1);
    EXPECT_EQ(f.manager->cachedIdentityCount(), 1u);  // invalidate() keeps answers
}

// Activating again replaces the earlier handler and removes its registration, so "A" is heard
// once, by the second. Removals are counted step by step: 0 after an invalidate() with nothing
// registered, 1 after the second activate(), 2 after the first real invalidate().
TEST(ClassicDevicePairingObserver, OneRegistrationAtATime) {
    auto client = std::make_shared<MemoryClassicDeviceClient>();
    std::vector<std::string> heard;
    {
        ClassicDevicePairingObserver observer(client);
        observer.invalidate();
        EXPECT_EQ(client->removals, 0);
        observer.activate([&](const auto& device) { heard.push_back("first " + device.name); });
        observer.activate([&](const auto& device) { heard.push_back("second " + device.name); });
        EXPECT_EQ(client->removals, 1);
        client->post(ClassicDeviceClient::Event::devicePaired, classicDevice("A", true));
        // An unpaired device does not reach the handler, so "B" is missing from what was heard.
        client->post(ClassicDeviceClient::Event::deviceUnpaired, classicDevice("B", false));
        observer.invalidate();
        observer.invalidate();
        EXPECT_EQ(client->removals, 2);
    }
    EXPECT_EQ(heard, std::vector<std::string>{"second A"});
    // The observer has been destroyed by now; as it was already invalidated, its end adds no third
    // removal.
    EXPECT_EQ(client->removals, 2);
}
