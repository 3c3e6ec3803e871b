// The host and enrollment code against a fake BlueZ on a private system bus.

#include "testing/bluez/BluezFake.hpp"

#include "WexClassic/Host/BluetoothDeviceEnrollmentManager.hpp"
#include "WexClassic/Host/BluetoothHost.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/classic/ClassicBluetooth.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace WexClassic;
using WexFoundation::WCBluetoothAddress;
using WexTesting::BluezFake;
namespace bt = platform::bluetooth;

namespace {

// Differs from the addresses given to the adapter in these tests, so a result equal to it must
// have come from the defaults.
const WexBase::Data kStored{0x5C, 0x11, 0x22, 0x33, 0x44, 0x55};

class BluezHost : public ::testing::Test {
protected:
    // Hosts made within one test share the defaults and the Bluetooth client, so a later host can
    // find an address stored before it was made.
    std::shared_ptr<BluetoothHost> makeHost() { return BluetoothHost::make(bluetooth, *defaults, mainQueue); }

    // Changes the address in the fake and waits until the shared client has seen it; without the
    // wait a host could still read the old one. A failed ASSERT leaves this helper but not the
    // calling test.
    void setAdapterAddress(const std::string& path, const std::string& text) {
        fake.update(path, "org.bluez.Adapter1", {{"Address", sdbus::Variant(text)}});
        // The shared client keeps only addresses that parse; another text reads as none.
        const auto expected = bt::BluetoothAddress::fromString(text) ? std::optional(text) : std::nullopt;
        ASSERT_TRUE(BluezFake::eventually([&] {
            const auto controller = bluetooth->defaultController();
            return controller && controller->addressText == expected;
        }));
    }

    // Members are built in this order and destroyed in reverse: the fake is up before the client
    // connects and outlives it, and the folder exists before the defaults open in it.
    BluezFake fake;
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> defaults = platform::defaults::Defaults::open("group", folder.path());
    std::shared_ptr<bt::classic::ClassicBluetooth> bluetooth =
        std::make_shared<bt::classic::BluezClassicBluetooth>(bt::BluezObjectManager::connect());
    platform::dispatch::DispatchQueue mainQueue{"main"};
};

} // namespace

TEST_F(BluezHost, ZeroAddressFallsBackToTheStoredAddress) {
    const auto adapter = fake.addAdapter();
    // The all-zero text has the form of an address, but the host treats it as having none.
    setAdapterAddress(adapter, "00:00:00:00:00:00");
    EXPECT_EQ(makeHost()->retrieveLocalAddress(), std::nullopt) << "nothing stored yet";

    // Stored after the first host was made and read through a new one. From here on the stored
    // value answers for the zero address and for a text that does not parse.
    defaults->setValue(WexFoundation::Value(kStored), BluetoothHost::storedAddressKey);
    const auto host = makeHost();
    EXPECT_EQ(host->retrieveLocalAddress(), WCBluetoothAddress(kStored));
    setAdapterAddress(adapter, "not an address");
    EXPECT_EQ(host->retrieveLocalAddress(), WCBluetoothAddress(kStored));

    // update() with a fallback address stores and publishes it all the same.
    WexTesting::Inbox<std::optional<WCBluetoothAddress>> published;
    // Subscribes before update(), because publishers do not replay a value to a late subscriber.
    auto token = host->localAddressChanges().sink([&](const auto& address) { published.push(address); });
    host->update();
    EXPECT_EQ(published.waitFor(1), (std::vector<std::optional<WCBluetoothAddress>>{WCBluetoothAddress(kStored)}));
}

TEST_F(BluezHost, AdapterAddedAfterStartIsFoundAndUpdateStoresItsAddress) {
    // The host is made while there is no adapter; the same host must later find the one that is
    // added, without being rebuilt.
    const auto host = makeHost();
    EXPECT_EQ(host->retrieveLocalAddress(), std::nullopt);
    host->update(); // neither controller nor cache: nothing stored or published
    // Running an empty block on the main queue waits for work that update() queued there, so the
    // checks below do not run too early.
    mainQueue.sync([] {});
    EXPECT_EQ(defaults->dataForKey(BluetoothHost::storedAddressKey), std::nullopt);
    EXPECT_EQ(mainQueue.sync([&] { return host->localAddress(); }), std::nullopt);

    const auto adapter = fake.addAdapter();
    setAdapterAddress(adapter, "A0:B1:C2:D3:E4:F5");
    const WCBluetoothAddress expected("A0:B1:C2:D3:E4:F5");
    EXPECT_EQ(host->retrieveLocalAddress(), expected);
    // Reading the address has no side effect on the defaults.
    EXPECT_EQ(defaults->dataForKey(BluetoothHost::storedAddressKey), std::nullopt) << "only update() stores";
    host->update();
    EXPECT_EQ(defaults->dataForKey(BluetoothHost::storedAddressKey), expected.dataRepresentation());
    mainQueue.sync([] {});
    // The published address is read on the main queue, where the host keeps it up to date.
    EXPECT_EQ(mainQueue.sync([&] { return host->localAddress(); }), expected);

    // Later, with no usable address, the cached one answers.
    setAdapterAddress(adapter, "00:00:00:00:00:00");
    // The zero address hides the adapter's own, so this value comes from what update() stored
    // earlier.
    EXPECT_EQ(host->retrieveLocalAddress(), expected);
}

TEST_F(BluezHost, PoweredFollowsTheAdapterAndDevicesAreConnectedOrUnknown) {
    // The fake's adapter starts powered: the host would publish that before
    // the test subscribes (publishers do not replay), so it starts off here.
    fake.addAdapter();
    fake.setPowered(false);
    // The host must not be made until the client has seen the adapter go off, or it could start
    // from the old powered state.
    ASSERT_TRUE(BluezFake::eventually([&] {
        const auto controller = bluetooth->defaultController();
        return controller && !controller->powered;
    }));
    const auto host = makeHost();
    WexTesting::Inbox<bool> powered;
    auto token = host->isBluetoothPoweredOnChanges().sink([&](bool on) { powered.push(on); });
    fake.setPowered(true);
    // Waits for the host to report each state before the next change; otherwise a quick on and off
    // could pass as no change at all.
    ASSERT_TRUE(BluezFake::eventually([&] { return mainQueue.sync([&] { return host->isBluetoothPoweredOn(); }); }));
    fake.setPowered(false);
    ASSERT_TRUE(BluezFake::eventually([&] { return !mainQueue.sync([&] { return host->isBluetoothPoweredOn(); }); }));
    // One event for each change: the initial off state and repeated values add none.
    EXPECT_EQ(powered.values(), (std::vector<bool>{true, false}));

    const auto path = fake.addDevice("10:00:00:00:00:01", "Buds");
    // Waits until the client knows the device, so that the false below means "known but not
    // connected" and not "not seen yet".
    ASSERT_TRUE(BluezFake::eventually(
        [&] { return bluetooth->device(*bt::BluetoothAddress::fromString("10:00:00:00:00:01")).has_value(); }));
    EXPECT_FALSE(host->isDeviceConnected(WCBluetoothAddress("10:00:00:00:00:01")));
    fake.update(path, "org.bluez.Device1", {{"Connected", sdbus::Variant(true)}});
    ASSERT_TRUE(BluezFake::eventually([&] { return host->isDeviceConnected(WCBluetoothAddress("10:00:00:00:00:01")); }));
    // An address that no device has, and one of three bytes instead of six, both answer false
    // rather than raising an error.
    EXPECT_FALSE(host->isDeviceConnected(WCBluetoothAddress("10:00:00:00:00:99")));
    EXPECT_FALSE(host->isDeviceConnected(WCBluetoothAddress(WexBase::Data{1, 2, 3})));
}

TEST_F(BluezHost, EnrollmentListsPairedDevicesAndNeverDropsOne) {
    fake.addAdapter();
    // A hand-driven clock: each reading is one second later than the last, starting at 101, so
    // found times are distinct and can be compared without sleeping.
    double clock = 100;
    BluetoothDeviceEnrollmentManager manager(WexFoundation::DiskLog("org.wexlo.tests", "Enrollment"), bluetooth, mainQueue,
                                             [&] { return WexBase::Date{clock += 1}; });
    WexTesting::Inbox<std::size_t> byAddressChanges;
    WexTesting::Inbox<std::size_t> listChanges;
    // Both subscriptions record sizes only, which is enough to count how often the map and the
    // list were published.
    auto t1 = manager.devicesByAddressChanges().sink([&](const auto& map) { byAddressChanges.push(map.size()); });
    auto t2 = manager.devicesChanges().sink([&](const auto& list) { listChanges.push(list.size()); });

    // With an adapter but no paired devices, loading gives an empty list.
    manager.loadDevices();
    EXPECT_TRUE(mainQueue.sync([&] { return manager.devices().empty(); }));

    // Adds the device and then marks it as paired, as a separate property change. The returned
    // path lets the test alter the same device later.
    const auto pair = [&](const std::string& address, const std::string& alias) {
        const auto path = fake.addDevice(address, alias);
        fake.update(path, "org.bluez.Device1", {{"Paired", sdbus::Variant(true)}});
        return path;
    };
    const auto first = pair("10:00:00:00:00:01", "First Buds");
    const auto unnamed = pair("10:00:00:00:00:02", "");
    // loadDevices() works from what the client knows, so the client must have seen both pairings
    // first.
    ASSERT_TRUE(BluezFake::eventually([&] { return bluetooth->pairedDevices().size() == 2; }));
    manager.loadDevices();
    auto devices = mainQueue.sync([&] { return manager.devices(); });
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "First Buds");
    EXPECT_EQ(devices[1].name, "10:00:00:00:00:02") << "a device without a name is listed by its address";
    // The devices are listed in the order they were found, each with its own time.
    EXPECT_LT(devices[0].foundAt, devices[1].foundAt);

    // Unchanged reload: the map changes once per device, the list not at all.
    byAddressChanges.waitFor(2);
    // The count is taken relative to this point, so the test does not depend on how many times the
    // first loads published the list.
    const auto listBefore = listChanges.values().size();
    manager.loadDevices();
    // Two devices over two loads make four map changes, even though the second load brought
    // nothing new.
    EXPECT_EQ(byAddressChanges.waitFor(4).size(), 4u);
    // Lets queued work finish first, so that a late list change would still be counted.
    mainQueue.sync([] {});
    EXPECT_EQ(listChanges.values().size(), listBefore);

    // A renamed device keeps its place; an unpaired one stays; a new one comes last.
    fake.update(first, "org.bluez.Device1", {{"Alias", sdbus::Variant(std::string("Renamed"))}});
    // The unpaired device drops out of the client's paired devices, so its place in the list below
    // can only come from what the manager remembers.
    fake.update(unnamed, "org.bluez.Device1", {{"Paired", sdbus::Variant(false)}});
    pair("10:00:00:00:00:03", "Third");
    ASSERT_TRUE(BluezFake::eventually([&] {
        const auto paired = bluetooth->pairedDevices();
        // Both changes and the new pairing are in (two paired devices alone
        // could still be the renamed one and the one not yet unpaired).
        return paired.size() == 2 && paired[0].nameOrAddress() == "Renamed" && paired[1].nameOrAddress() == "Third";
    }));
    mainQueue.sync([&] { manager.loadDevices(); }); // from the main queue itself
    devices = mainQueue.sync([&] { return manager.devices(); });
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, "Renamed");
    // Still second, between the renamed device and the new one: reloading updates entries in place
    // and appends, and does not rebuild the list from the paired devices.
    EXPECT_EQ(devices[1].id, WCBluetoothAddress("10:00:00:00:00:02"));
    EXPECT_EQ(devices[2].name, "Third");
    EXPECT_EQ(mainQueue.sync([&] { return manager.devicesByAddress().size(); }), 3u);
}
