#include "platform/bluetooth/BluetoothAddress.hpp"
#include "platform/bluetooth/PairedDeviceDirectory.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "platform/bluetooth/le/PeripheralTable.hpp"

#include <gtest/gtest.h>

namespace bt = platform::bluetooth;
namespace le = platform::bluetooth::le;

namespace {

bt::BluetoothAddress address(const char* text) { return *bt::BluetoothAddress::fromString(text); }

} // namespace

TEST(BluetoothAddress, ParsesTheColonFormInEitherCaseAndRejectsEverythingElse) {
    EXPECT_EQ(address("aa:bb:cc:0d:ee:ff").string(), "AA:BB:CC:0D:EE:FF");
    for (const char* bad : {"", "AA:BB:CC:DD:EE", "AA-BB-CC-DD-EE-FF", "AA:BB:CC:DD:EE:FG", "AA:BB:CC:DD:EE:FF:",
                            "AABB:CC:DD:EE:FF0", " AA:BB:CC:DD:EE:F"}) {
        EXPECT_FALSE(bt::BluetoothAddress::fromString(bad)) << bad;
    }
    EXPECT_EQ(address("AA:BB:CC:DD:EE:FF").shortened(), "…:EE:FF");
}

// Expected values come from an independent version 5 implementation over the
// same namespace and name.
TEST(PeripheralIdentifier, IsTheVersion5UuidOfAddressAndType) {
    EXPECT_EQ(le::peripheralIdentifier(address("AA:BB:CC:DD:EE:FF"), bt::AddressType::random).uuidString(),
              "67C50BBA-53D9-5456-8E37-862BA1019A38");
    EXPECT_EQ(le::peripheralIdentifier(address("aa:bb:cc:dd:ee:ff"), bt::AddressType::publicAddress).uuidString(),
              "6DD80CF7-17FD-5A8B-9E10-B958A5D309F2");
}

TEST(PairedDeviceDirectory, AliasesThatSayNothingReadAsAbsent) {
    const auto at = address("AA:BB:CC:DD:EE:FF");
    for (const char* empty : {"", "Unknown", "AA:BB:CC:DD:EE:FF", "aa:bb:cc:dd:ee:ff", "aa-bb-cc-dd-ee-ff"}) {
        EXPECT_EQ(bt::meaningfulAlias(std::string(empty), at), std::nullopt) << empty;
    }
    EXPECT_EQ(bt::meaningfulAlias(std::nullopt, at), std::nullopt);
    EXPECT_EQ(bt::meaningfulAlias(std::string("unknown"), at), "unknown");
    EXPECT_EQ(bt::meaningfulAlias(std::string("Buds"), at), "Buds");
}

TEST(PairedDeviceDirectory, ReadsVendorAndProductFromBluetoothModaliasesOnly) {
    const auto parsed = bt::parseModalias("bluetooth:v004Cp200Ed0100");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->vendorId, 0x004C);
    EXPECT_EQ(parsed->productId, 0x200E);
    EXPECT_TRUE(bt::parseModalias("bluetooth:v004Cp200E"));
    for (const char* bad : {"usb:v1D6Bp0245d050A", "bluetooth:v004C", "bluetooth:v004Cx200E", "bluetooth:vZZZZp0001",
                            "bluetooth:v004Cp20", ""}) {
        EXPECT_FALSE(bt::parseModalias(bad)) << bad;
    }
    // USB Modaliases only through their own reader.
    const auto usb = bt::parseUSBModalias("usb:v1D6Bp0245d050A");
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->vendorId, 0x1D6B);
    EXPECT_EQ(usb->productId, 0x0245);
    EXPECT_FALSE(bt::parseUSBModalias("bluetooth:v004Cp200E"));
}

TEST(PairedDeviceDirectory, IdentifiesByResolvedAddressThenUniqueProductThenTheConnectedOne) {
    const auto buds = address("10:00:00:00:00:01");
    const auto other = address("10:00:00:00:00:02");
    const auto third = address("10:00:00:00:00:03");
    const auto advertiser = address("5A:00:00:00:00:09");
    // 4C 00 07 <len> <state> <pid 0x200E little-endian> ...
    const WexBase::Data payload{0x4C, 0x00, 0x07, 0x19, 0x01, 0x0E, 0x20, 0x55};
    const WexBase::Data otherProduct{0x4C, 0x00, 0x07, 0x19, 0x01, 0x14, 0x20, 0x55};
    const auto paired = [](bt::BluetoothAddress at, std::uint16_t vendor, bool connected) {
        return bt::PairedDevice{.address = at, .paired = true, .alias = "Buds", .vendorId = vendor,
                                .productId = 0x200E, .connected = connected};
    };

    bt::MemoryPairedDeviceDirectory directory;
    EXPECT_EQ(directory.identify(advertiser, payload), std::nullopt);

    directory.update(paired(buds, 0x004C, false));
    directory.update(paired(other, 0x000F, true)); // same product number, other vendor
    EXPECT_EQ(directory.identify(buds, otherProduct), (bt::IdentityMatch{paired(buds, 0x004C, false), true}));
    EXPECT_EQ(directory.identify(advertiser, payload), (bt::IdentityMatch{paired(buds, 0x004C, false), false}));
    EXPECT_EQ(directory.identify(advertiser, otherProduct), std::nullopt);
    EXPECT_EQ(directory.identify(advertiser, WexBase::Data{0x4C, 0x00, 0x07}), std::nullopt);

    directory.update(paired(third, 0x004C, false));
    EXPECT_EQ(directory.identify(advertiser, payload), std::nullopt) << "two candidates, none connected";
    directory.update(paired(third, 0x004C, true));
    EXPECT_EQ(directory.identify(advertiser, payload), (bt::IdentityMatch{paired(third, 0x004C, true), false}));

    // A known but unpaired device at the advertiser's address is no resolved identity.
    directory.update(bt::PairedDevice{.address = advertiser, .paired = false});
    EXPECT_EQ(directory.identify(advertiser, payload), (bt::IdentityMatch{paired(third, 0x004C, true), false}));
}

TEST(PairedDeviceDirectory, TellsObserversOnlyWhenThePairedSetChanges) {
    bt::MemoryPairedDeviceDirectory directory;
    int changes = 0;
    auto token = directory.observeChanges([&] { ++changes; });
    const auto at = address("10:00:00:00:00:01");
    directory.update({.address = at, .paired = false});
    EXPECT_EQ(changes, 0);
    directory.update({.address = at, .paired = true});
    directory.update({.address = at, .paired = true, .alias = "Renamed"});
    EXPECT_EQ(changes, 1);
    directory.remove(at);
    EXPECT_EQ(changes, 2);
    token.cancel();
    directory.update({.address = at, .paired = true});
    EXPECT_EQ(changes, 2);
}

TEST(PeripheralTable, DropsTheOldestPastItsCapacityAndForgetsOnRequest) {
    le::PeripheralTable table(2);
    const WexBase::UUID first, second, third;
    const le::PeripheralAddress at{address("10:00:00:00:00:01"), bt::AddressType::random};
    table.remember(first, at);
    table.remember(second, at);
    table.remember(first, at); // known already: keeps its place
    table.remember(third, at);
    EXPECT_EQ(table.find(first), std::nullopt);
    EXPECT_EQ(table.find(second), at);
    EXPECT_EQ(table.find(third), at);
    table.forget(second);
    EXPECT_EQ(table.size(), 1u);
    table.remember(first, at);
    EXPECT_EQ(table.find(third), at) << "a forgotten entry frees its place";
}
