#pragma once

// Company names of classic Bluetooth vendors: one table of Bluetooth SIG
// company identifiers ("BluetoothVendors.json") and one of USB vendor
// identifiers ("USBVendors.json"), both JSON arrays of VendorEntry, generated
// at build time from Debian's data and installed as WexClassic's resources.
//
// Both files are read completely before the constructor returns and the
// tables never change afterwards, so lookups may run on any thread, in
// parallel, without a lock. A file that cannot be read or decoded leaves its table empty (a
// single object without a name spoils its whole file); entries without a
// usable identifier are skipped; a repeated identifier keeps the later name.
//
//   const auto vendor = VendorDatabase::current().vendor(0x004C, VendorType::Bluetooth);
//   vendor.companyName;          // the Bluetooth file's name for 76
//   vendor.localizedBrandName;   // "Vendor - <name>" of the "VendorStrings" table, else the name

#include "WexFoundation/Device/DeviceVendor.hpp"
#include "WexFoundation/Localization/Bundle.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace WexClassic {

class VendorDatabase {
public:
    // WexClassic's bundle: the vendor files among its resources, the brand
    // names in its "VendorStrings" text table.
    static std::shared_ptr<const WexFoundation::Bundle> bundle();

    // The process's database, made from the bundle's two files on first use.
    // A file missing from the bundle is logged as an error and leaves its
    // table empty (a packaging fault that should not stop the process).
    static const VendorDatabase& current();
    // A database of the two files among `bundle`'s resources, each missing
    // one logged as an error; brand names from bundle().
    static VendorDatabase fromResources(const WexFoundation::Bundle& bundle);

    // Loads both files; never fails. `brandNames` gives the localized brand
    // names (bundle() when null).
    VendorDatabase(const std::filesystem::path& bluetoothVendorsFile, const std::filesystem::path& usbVendorsFile,
                   std::shared_ptr<const WexFoundation::Bundle> brandNames = nullptr);

    // The vendor of an identifier in the given registry; company "Unknown"
    // when the table has no name for it, or for VendorType::unknown.
    WexFoundation::DeviceVendor vendor(std::uint16_t id, WexFoundation::VendorType type) const;

private:
    std::map<std::uint16_t, std::string> bluetoothVendors_;
    std::map<std::uint16_t, std::string> usbVendors_;
    std::shared_ptr<const WexFoundation::Bundle> brandNames_;
};

} // namespace WexClassic
