/*
 * Checks the classic Bluetooth view of controllers and devices as a fake BlueZ changes underneath
 * it. Each change is made on the fake and then polled for, since it travels over D-Bus before the
 * view shows it. The last test needs no bus and checks how a device's display name is chosen.
 */
#include "testing/bluez/BluezFake.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/classic/ClassicBluetooth.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

namespace bt = platform::bluetooth;
using bt::classic::BluezClassicBluetooth;
using bt::classic::ClassicDevice;
using WexTesting::BluezFake;

TEST(ClassicBluetooth, ControllerComesLaterAndFollowsPowered) {
    BluezFake fake;
    // Built with no adapter present: that must give empty answers, not a failure.
    BluezClassicBluetooth bluetooth(bt::BluezObjectManager::connect());
    ASSERT_TRUE(BluezFake::eventually([&] { return bluetooth.pairedDevices().empty(); }));
    EXPECT_EQ(bluetooth.defaultController(), std::nullopt);

    WexTesting::Inbox<int> changes;
    auto observation = bluetooth.observeControllers([&] { changes.push(1); });
    const auto adapter = fake.addAdapter();
    ASSERT_TRUE(BluezFake::eventually([&] { return bluetooth.defaultController().has_value(); }))
        << "an adapter added later is found at the next call";
    // Only the fact of a callback is checked, not how many there were, since one new adapter may
    // be announced in several steps.
    EXPECT_FALSE(changes.waitFor(1).empty());
    EXPECT_TRUE(bt::BluetoothAddress::fromString(*bluetooth.defaultController()->addressText).has_value());

    fake.setPowered(true);
    // Reading through defaultController() relies on the wait above, which has shown that the
    // adapter is there.
    ASSERT_TRUE(BluezFake::eventually([&] { return bluetooth.defaultController()->powered; }));
    fake.setPowered(false);
    ASSERT_TRUE(BluezFake::eventually([&] { return !bluetooth.defaultController()->powered; }));

    fake.removeAdapter();
    ASSERT_TRUE(BluezFake::eventually([&] { return !bluetooth.defaultController().has_value(); }));
}

TEST(ClassicBluetooth, DevicesByAddressAndThePairedSet) {
    BluezFake fake;
    fake.addAdapter();
    BluezClassicBluetooth bluetooth(bt::BluezObjectManager::connect());
    const auto headset = *bt::BluetoothAddress::fromString("10:00:00:00:00:01");
    const auto stranger = *bt::BluetoothAddress::fromString("10:00:00:00:00:09");
    const auto path = fake.addDevice(headset.string(), "Kitchen Buds");
    ASSERT_TRUE(BluezFake::eventually([&] { return bluetooth.device(headset).has_value(); }));
    EXPECT_FALSE(bluetooth.device(headset)->connected);
    // An address BlueZ has not reported gives nullopt, not an empty record.
    EXPECT_EQ(bluetooth.device(stranger), std::nullopt);
    EXPECT_TRUE(bluetooth.pairedDevices().empty());

    fake.update(path, "org.bluez.Device1", {{"Paired", sdbus::Variant(true)}, {"Connected", sdbus::Variant(true)}});
    // Paired and Connected were sent in one update, so once Connected shows, the paired set can be
    // checked without another wait.
    ASSERT_TRUE(BluezFake::eventually([&] { return bluetooth.device(headset)->connected; }));
    ASSERT_EQ(bluetooth.pairedDevices().size(), 1u);
    EXPECT_EQ(bluetooth.pairedDevices()[0].nameOrAddress(), "Kitchen Buds");

    fake.removeDevice(path);
    // Removal takes the device out of both lookups, by address and in the paired set.
    ASSERT_TRUE(BluezFake::eventually([&] { return !bluetooth.device(headset).has_value(); }));
    EXPECT_TRUE(bluetooth.pairedDevices().empty());
}

TEST(ClassicBluetooth, NameOrAddressPrefersAliasThenNameThenTheAddress) {
    const auto address = *bt::BluetoothAddress::fromString("AA:BB:CC:DD:EE:FF");
    struct Case {
        std::optional<std::string> alias, name;
        std::string expected;
    };
    // An alias counts only if it says more than the address: AA-BB-CC-DD-EE-FF is the address with
    // dashes, so Speaker wins. An empty alias with no name falls back to the address, and a name
    // equal to the address gives that same text.
    for (const auto& c : {Case{"Desk", "Speaker", "Desk"}, Case{"AA-BB-CC-DD-EE-FF", "Speaker", "Speaker"},
                          Case{"", std::nullopt, "AA:BB:CC:DD:EE:FF"}, Case{std::nullopt, "AA:BB:CC:DD:EE:FF", "AA:BB:CC:DD:EE:FF"},
                          Case{std::nullopt, "Speaker", "Speaker"}}) {
        EXPECT_EQ((ClassicDevice{.address = address, .name = c.name, .alias = c.alias}.nameOrAddress()), c.expected);
    }
}
