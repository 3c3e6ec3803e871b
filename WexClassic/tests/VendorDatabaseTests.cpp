#include "WexClassic/Vendors/VendorDatabase.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace WexClassic;
using WexFoundation::VendorType;

namespace {

class VendorFiles : public ::testing::Test {
protected:
    VendorDatabase database(const std::string& bluetoothJSON, const std::string& usbJSON) {
        write("bt.json", bluetoothJSON);
        write("usb.json", usbJSON);
        return VendorDatabase(folder.path() / "bt.json", folder.path() / "usb.json");
    }

    void write(const char* name, const std::string& text) {
        std::ofstream(folder.path() / name, std::ios::trunc) << text;
    }

    std::string company(const VendorDatabase& vendors, std::uint16_t id, VendorType type) {
        return vendors.vendor(id, type).companyName;
    }

    WexTesting::TemporaryFolder folder;
};

} // namespace

TEST_F(VendorFiles, EachTableIsKeyedByItsOwnFieldAndLaterEntriesWin) {
    const auto vendors = database(
        R"([{"code": 76, "name": "First"}, {"hexCode": "0077", "name": "HexOnly"}, {"code": 76, "name": "Later"},
            {"code": null, "name": "NullCode"}, {"code": 12, "hexCode": "0099", "name": "Twelve", "extra": true}])",
        R"([{"hexCode": "05ac", "name": "Lower"}, {"hexCode": "+0123", "name": "Plus"}, {"hexCode": "-0", "name": "Zero"},
            {"hexCode": "0x0456", "name": "Prefixed"}, {"hexCode": "", "name": "Empty"}, {"hexCode": "1FFFF", "name": "Wide"},
            {"code": 1110, "name": "CodeOnly"}, {"hexCode": null, "name": "NullHex"}, {"hexCode": "004C", "name": "UsbFour"}])");

    const std::pair<std::uint16_t, const char*> bluetooth[] = {{76, "Later"}, {0x77, "Unknown"}, {12, "Twelve"}, {0x99, "Unknown"}};
    for (const auto& [id, name] : bluetooth) EXPECT_EQ(company(vendors, id, VendorType::Bluetooth), name) << id;

    const std::pair<std::uint16_t, const char*> usb[] = {
        {0x05AC, "Lower"}, {0x0123, "Plus"}, {0, "Zero"}, {0x0456, "Unknown"}, {0xFFFF, "Unknown"}, {1110, "Unknown"}, {0x4C, "UsbFour"}};
    for (const auto& [id, name] : usb) EXPECT_EQ(company(vendors, id, VendorType::USB), name) << id;

    const auto unknown = vendors.vendor(76, VendorType::unknown);
    EXPECT_EQ(unknown.companyName, "Unknown");
    EXPECT_EQ(unknown.localizedBrandName, "Unknown");
    EXPECT_EQ(unknown.id, 76);
    EXPECT_EQ(unknown.source, VendorType::unknown);
    EXPECT_EQ(vendors.vendor(76, VendorType::Bluetooth).localizedBrandName, "Later");
}

TEST_F(VendorFiles, AFileThatDoesNotDecodeLeavesOnlyItsOwnTableEmpty) {
    const std::string usb = R"([{"hexCode": "05AC", "name": "Usb"}])";
    for (const char* bluetooth : {R"([{"code": 76, "name": "Fine"}, {"code": 77}])", R"([{"code": 70000, "name": "Wide"}])",
                                  R"([{"code": "76", "name": "Text"}])", R"([{"code": 76, "name": null}])",
                                  R"({"code": 76, "name": "NotAnArray"})", R"([{"code": 76, "name": "Cut")", ""}) {
        const auto vendors = database(bluetooth, usb);
        EXPECT_EQ(company(vendors, 76, VendorType::Bluetooth), "Unknown") << bluetooth;
        EXPECT_EQ(company(vendors, 0x05AC, VendorType::USB), "Usb") << bluetooth;
    }
    const VendorDatabase missing(folder.path() / "none.json", folder.path() / "none.json");
    EXPECT_EQ(company(missing, 76, VendorType::Bluetooth), "Unknown");
}

TEST(VendorDatabase, GeneratedFilesShipInTheBundle) {
    const auto& vendors = VendorDatabase::current();
    EXPECT_EQ(&vendors, &VendorDatabase::current());
    const auto bluetooth = vendors.vendor(0x004C, VendorType::Bluetooth).companyName;
    const auto usb = vendors.vendor(0x05AC, VendorType::USB).companyName;
    EXPECT_NE(bluetooth, "Unknown");
    EXPECT_EQ(bluetooth, usb); // one company, two registries
    EXPECT_NE(vendors.vendor(0x0002, VendorType::Bluetooth).companyName, "Unknown");
    EXPECT_NE(vendors.vendor(0x0002, VendorType::USB).companyName, "Unknown");
}

TEST_F(VendorFiles, FilesMissingFromTheBundleLeaveEmptyTables) {
    write("USBVendors.json", R"([{"hexCode": "05AC", "name": "Usb"}])");
    const auto bundle = WexFoundation::Bundle::make("WexClassicTestVendors", folder.path() / "locale", folder.path());
    const auto vendors = VendorDatabase::fromResources(*bundle);
    EXPECT_EQ(company(vendors, 76, VendorType::Bluetooth), "Unknown");
    EXPECT_EQ(company(vendors, 0x05AC, VendorType::USB), "Usb");
}
