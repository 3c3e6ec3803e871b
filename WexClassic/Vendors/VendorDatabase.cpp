#include "WexClassic/Vendors/VendorDatabase.hpp"

#include "WexClassic/Records/Hexadecimal.hpp"
#include "WexClassic/Vendors/VendorEntry.hpp"
#include "WexClassic/Subsystem.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace WexClassic {

using WexFoundation::DeviceVendor;
using WexFoundation::VendorType;

namespace {

const WexFoundation::DiskLog& vendorLog() {
    static const WexFoundation::DiskLog log(subsystemName(), "VendorDatabase");
    return log;
}

enum class KeyedBy { code, hexCode };

// The file's entries by identifier; empty when the file cannot be read or
// decoded as a whole.
std::map<std::uint16_t, std::string> load(const std::filesystem::path& file, KeyedBy keyedBy) {
    std::map<std::uint16_t, std::string> table;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return table;
    const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    std::vector<VendorEntry> entries;
    try {
        entries = WexFoundation::Coding::fromJSON<std::vector<VendorEntry>>(text);
    } catch (const std::exception&) {
        return table;
    }
    for (auto& entry : entries) {
        std::optional<std::uint16_t> key;
        if (keyedBy == KeyedBy::code) {
            key = entry.code;
        } else if (entry.hexCode) {
            key = parseHexadecimal16(*entry.hexCode);
        }
        if (key) table[*key] = std::move(entry.name);
    }
    return table;
}

std::filesystem::path resource(const WexFoundation::Bundle& bundle, std::string_view name) {
    if (auto path = bundle.pathForResource(name, "json")) return *path;
    vendorLog().errorLog(fmt::format("Missing {}.json file in bundle", name));
    return {};
}

} // namespace

std::shared_ptr<const WexFoundation::Bundle> VendorDatabase::bundle() {
    static const auto bundle = WexFoundation::Bundle::make(
        "VendorStrings", WexFoundation::Bundle::installedLocaleDirectory(),
        WexFoundation::Bundle::installedResourceDirectory() / "WexClassic");
    return bundle;
}

const VendorDatabase& VendorDatabase::current() {
    static const VendorDatabase database = fromResources(*bundle());
    return database;
}

VendorDatabase VendorDatabase::fromResources(const WexFoundation::Bundle& bundle) {
    return VendorDatabase(resource(bundle, "BluetoothVendors"), resource(bundle, "USBVendors"));
}

VendorDatabase::VendorDatabase(const std::filesystem::path& bluetoothVendorsFile,
                               const std::filesystem::path& usbVendorsFile,
                               std::shared_ptr<const WexFoundation::Bundle> brandNames)
    : bluetoothVendors_(load(bluetoothVendorsFile, KeyedBy::code)),
      usbVendors_(load(usbVendorsFile, KeyedBy::hexCode)),
      brandNames_(brandNames ? std::move(brandNames) : bundle()) {}

DeviceVendor VendorDatabase::vendor(std::uint16_t id, VendorType type) const {
    std::string companyName = "Unknown";
    if (type != VendorType::unknown) {
        const auto& table = type == VendorType::Bluetooth ? bluetoothVendors_ : usbVendors_;
        if (const auto it = table.find(id); it != table.end()) companyName = it->second;
    }
    auto brandName = brandNames_->localizedString("Vendor - " + companyName, companyName);
    return DeviceVendor{.id = id, .companyName = std::move(companyName), .localizedBrandName = std::move(brandName),
                        .source = type};
}

} // namespace WexClassic
