// Wake-on-LAN addresses from a fake /sys/class/net and injected interface records.

#include "WexCore/Host/WakeOnLANAddresses.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace WexCore {
namespace {

using WexFoundation::WakeOnLAN::InterfaceAddress;

// Checks the two stages behind the Wake-on-LAN address list. The normaliser turns one text into
// lower-case, colon-separated form or rejects it; the collector walks a folder of interfaces,
// picks the physical ones and merges their addresses with link-layer addresses from interface
// records. The fixture builds such a folder from plain files, so those results do not depend on
// the machine's network, while the last test uses the real system.
TEST(WakeOnLANAddresses, Normaliser) {
    const struct {
        const char* text;
        std::optional<std::string> address;
    } cases[] = {
        {"AA-BB-CC-DD-EE-F0", "aa:bb:cc:dd:ee:f0"},
        {"aabb.ccdd.eef0", "aa:bb:cc:dd:ee:f0"},
        {"02:00:00:00:00:01", "02:00:00:00:00:01"},
        {"00:00:00:00:00:00", std::nullopt},
        {"ff:ff:ff:ff:ff:ff", std::nullopt},
        {"01:00:5e:00:00:01", std::nullopt}, // group
        {"aa:bb:cc:dd:ee", std::nullopt},
        {"aa:bb:cc:dd:ee:fg", std::nullopt},
        {" aa:bb:cc:dd:ee:f0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizedWakeOnLANAddress(c.text), c.address) << c.text;
}

class WakeOnLANAddressesTest : public ::testing::Test {
protected:
    // An interface folder with a type, an address, and optionally a device
    // link and a wireless folder.
    void addInterface(const std::string& name, const std::string& type, const std::string& address, bool device,
                      bool wireless = false) {
        const auto folder = root_ / name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "type") << type << "\n";
        std::ofstream(folder / "address") << address << "\n";
        // The link points at an existing folder whose content has no meaning here; having a
        // "device" entry is what sets a physical interface apart.
        if (device) std::filesystem::create_directory_symlink(folder_.path(), folder / "device");
        if (wireless) std::filesystem::create_directories(folder / "wireless");
    }

    WexTesting::TemporaryFolder folder_;
    // Initialised from folder_, so it must stay declared after it.
    std::filesystem::path root_ = folder_.path() / "net";
};

TEST_F(WakeOnLANAddressesTest, WiredAndWirelessInterfacesOnly) {
    addInterface("enp3s0", "1", "AA:BB:CC:DD:EE:F0", true);
    addInterface("wlp2s0", "1", "12:34:56:78:9a:bc", true, true);
    addInterface("veth1", "1", "22:22:22:22:22:22", false);  // virtual
    addInterface("br0", "1", "32:32:32:32:32:32", false);    // bridge
    addInterface("lo", "772", "00:00:00:00:00:00", false);
    addInterface("usb0", "1", "00:00:00:00:00:00", true);    // all zero
    addInterface("grp0", "1", "03:00:00:00:00:01", true);    // group
    // Records can supply an address that sysfs lacks: usb0 has only zeros in its file and gets
    // 42:00:00:00:00:07 from here. They do not widen the choice of interfaces, so veth1 stays out.
    const std::vector<InterfaceAddress> records{
        {"enp3s0", 2, 0, std::nullopt, std::nullopt, WexBase::Data{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xf0}},  // duplicate
        {"usb0", 3, 0, std::nullopt, std::nullopt, WexBase::Data{0x42, 0x00, 0x00, 0x00, 0x00, 0x07}},
        {"veth1", 4, 0, std::nullopt, std::nullopt, WexBase::Data{0x52, 0x00, 0x00, 0x00, 0x00, 0x07}},   // not wired
        {"grp0", 5, 0, std::nullopt, std::nullopt, WexBase::Data{0x62, 0, 0, 0, 0, 0, 0, 1}},            // not 6 bytes
        {"enp3s0", 2, 0, 0x0100007f, 0xff, std::nullopt},                                                  // IPv4 record
    };
    // Sorted and free of duplicates: enp3s0 is added first but comes last, and its address appears
    // once although both the file and a record give it.
    const std::vector<std::string> expected{"12:34:56:78:9a:bc", "42:00:00:00:00:07", "aa:bb:cc:dd:ee:f0"};
    EXPECT_EQ(getWakeOnLANMACAddresses(root_, records), expected);
    EXPECT_EQ(getWakeOnLANMACAddresses(root_, std::nullopt),
              (std::vector<std::string>{"12:34:56:78:9a:bc", "aa:bb:cc:dd:ee:f0"}))
        << "without the address list, the sysfs addresses";
    // Without the interface folder no interface qualifies, so the records alone yield nothing.
    EXPECT_TRUE(getWakeOnLANMACAddresses(folder_.path() / "none", records).empty());
}

TEST(WakeOnLANAddresses, SystemListCarriesLinkLayerAddresses) {
    const auto records = WexFoundation::WakeOnLAN::systemInterfaceAddresses();
    ASSERT_TRUE(records);
    for (const auto& record : *records) {
        if (record.name == "lo" && record.hardwareAddress) EXPECT_EQ(record.hardwareAddress->size(), 6u);
    }
    // Normalising an address from the list must give it back unchanged, whichever interfaces this
    // machine has.
    for (const auto& address : getWakeOnLANMACAddresses()) EXPECT_EQ(normalizedWakeOnLANAddress(address), address);
}

} // namespace
} // namespace WexCore
