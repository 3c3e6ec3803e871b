/*
 * Builds battery descriptions from the supply folders below the root. folders() picks them by
 * name, read() takes the identity through HIDDevices::readFolder on the "device" link and the
 * level and state from the folder's own files, and all() joins the two, leaving out supplies
 * without an identity.
 */
#include "platform/power/HIDBatterySupplies.hpp"

#include "platform/power/HIDDevices.hpp"

#include "platform/posix/TextFile.hpp"

#include <algorithm>

namespace platform::power {

std::optional<HIDBatterySupply> HIDBatterySupplies::read(const std::filesystem::path& folder) {
    const auto device = HIDDevices::readFolder(folder / "device");
    if (!device) return std::nullopt;
    HIDBatterySupply supply;
    supply.path = folder;
    supply.bus = device->bus;
    supply.vendor = device->vendor;
    supply.product = device->product;
    supply.name = device->name;
    supply.uniq = device->uniq;
    supply.capacity = posix::readFirstLine(folder / "capacity");
    supply.status = posix::readFirstLine(folder / "status");
    return supply;
}

bool HIDBatterySupplies::isHIDBatteryName(std::string_view name) {
    // The two affixes take 4 + 8 = 12 characters, so the length test demands a non-empty middle:
    // "hid--battery" (12) is refused, and so is "hid-battery" (11), where both affixes would share
    // one hyphen.
    return name.starts_with("hid-") && name.ends_with("-battery") && name.size() > 12;
}

std::vector<std::filesystem::path> HIDBatterySupplies::folders(std::error_code& error) const {
    std::vector<std::filesystem::path> folders;
    error.clear();
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        if (isHIDBatteryName(entry.path().filename().string())) folders.push_back(entry.path());
    }
    std::ranges::sort(folders, [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    return folders;
}

std::vector<HIDBatterySupply> HIDBatterySupplies::all() const {
    std::vector<HIDBatterySupply> supplies;
    std::error_code error;
    // The error is dropped here: a root that cannot be opened gives an empty result, just like one
    // without batteries.
    for (const auto& folder : folders(error)) {
        if (auto supply = read(folder)) supplies.push_back(std::move(*supply));
    }
    return supplies;
}

} // namespace platform::power
