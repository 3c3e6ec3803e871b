/*
 * Flattens a device tree into the batteries widget's own records, keeping the tree's order and
 * copying what each record needs, so the result outlives the tree.
 */
#include "WexUI/DeviceList/BatteriesWidgetDevice.hpp"

namespace WexUI {

BatteriesWidgetDevice::BatteriesWidgetDevice(std::string id, WexFoundation::DeviceKind kind, std::set<std::string> identifiers,
                                             DeviceAssetSelector assetSelector, std::string name)
    : id_(std::move(id)), kind_(kind), identifiers_(std::move(identifiers)), assetSelector_(std::move(assetSelector)),
      name_(std::move(name)) {}

std::vector<BatteriesWidgetDevice> BatteriesWidgetDevice::fetchAll(const DeviceTree& tree) {
    std::vector<BatteriesWidgetDevice> devices;
    devices.reserve(tree.devices.size());
    for (const auto& entry : tree.devices) {
        const auto& device = entry.device;
        std::set<std::string> identifiers{device.id};
        // Being a set, it stays at one element when the counterpart has the device's own id.
        if (device.counterpartId) identifiers.insert(*device.counterpartId);
        // Without a position, make() selects the main battery's artwork.
        devices.emplace_back(device.id, device.kind, std::move(identifiers), DeviceAssetSelector::make(device),
                             device.name.value_or(device.marketingName));
    }
    return devices;
}

} // namespace WexUI
