/*
 * Follows one device through being added, paired, renamed and removed, and checks what the
 * directory reports at each step. Updates go to the fake, reach the directory through the object
 * manager and come out in two ways: as change callbacks and as a posted notification. Two inboxes
 * count these separately.
 */
#include "testing/bluez/BluezFake.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/BluezPairedDeviceDirectory.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace bt = platform::bluetooth;
using WexTesting::BluezFake;

TEST(BluezPairedDeviceDirectory, FollowsPairingAndPostsThePairingNotification) {
    BluezFake fake;
    WexTesting::TemporaryFolder folder;
    auto notifications = platform::notify::NotifyCenter::open(folder.path());
    WexTesting::Inbox<int> posted;
    int token = 0;
    // The handler is registered before the device exists, so no post can be missed.
    token = notifications->registerHandler("com.dovez.bluetooth.pairing", [&] { posted.push(1); });

    fake.addAdapter();
    auto bluez = bt::BluezObjectManager::connect();
    bt::BluezPairedDeviceDirectory directory(bluez, notifications);
    WexTesting::Inbox<int> changes;
    auto observation = directory.observeChanges([&] { changes.push(1); });
    const auto address = *bt::BluetoothAddress::fromString("10:00:00:00:00:01");
    const auto path = fake.addDevice(address.string(), "Kitchen Buds");
    ASSERT_TRUE(BluezFake::eventually([&] { return directory.device(address).has_value(); }));
    EXPECT_FALSE(directory.device(address)->paired);
    EXPECT_EQ(directory.device(address)->alias, "Kitchen Buds");
    EXPECT_TRUE(directory.pairedDevices().empty());

    fake.update(path, "org.bluez.Device1",
                {{"Paired", sdbus::Variant(true)},
                 {"Connected", sdbus::Variant(true)},
                 {"Modalias", sdbus::Variant(std::string("bluetooth:v004Cp200Ed0100"))},
                 {"Alias", sdbus::Variant(std::string("10-00-00-00-00-01"))}});
    // Four properties change in one update, yet one change is counted.
    ASSERT_EQ(changes.waitFor(1).size(), 1u);
    ASSERT_EQ(posted.waitFor(1).size(), 1u) << "pairing posts the notification";
    const auto paired = directory.pairedDevices();
    ASSERT_EQ(paired.size(), 1u);
    // The Modalias v004Cp200E yields vendor 0x004C and product 0x200E. The alias sent is the
    // address written with dashes, so Kitchen Buds stays.
    EXPECT_EQ(paired[0], (bt::PairedDevice{.address = address, .paired = true, .alias = "Kitchen Buds",
                                           .vendorId = 0x004C, .productId = 0x200E, .connected = true}))
        << "an alias that is the address gives way to the name";
    // The payload holds the same two IDs, low byte first: 4C 00 is 0x004C and 0E 20 is 0x200E.
    const WexBase::Data payload{0x4C, 0x00, 0x07, 0x19, 0x01, 0x0E, 0x20};
    // An address that belongs to no paired device is still matched to the buds, with false as the
    // flag; their own address gives true.
    EXPECT_EQ(directory.identify(*bt::BluetoothAddress::fromString("5A:00:00:00:00:09"), payload),
              (bt::IdentityMatch{paired[0], false}));
    EXPECT_EQ(directory.identify(address, payload), (bt::IdentityMatch{paired[0], true}));

    fake.update(path, "org.bluez.Device1", {{"Alias", sdbus::Variant(std::string("Renamed"))}});
    ASSERT_TRUE(BluezFake::eventually([&] { return directory.device(address)->alias == "Renamed"; }));
    // Checked only after the new alias is visible, so the update has already been handled.
    EXPECT_EQ(changes.values().size(), 1u) << "a new name leaves the paired set alone";

    fake.removeDevice(path);
    ASSERT_EQ(changes.waitFor(2).size(), 2u);
    ASSERT_EQ(posted.waitFor(2).size(), 2u) << "removing a paired device posts again";
    EXPECT_TRUE(directory.pairedDevices().empty());
    EXPECT_TRUE(notifications->cancel(token));
}
