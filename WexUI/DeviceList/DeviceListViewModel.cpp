/*
 * Builds the device list's rows and decides which battery part a row's picture stands for. from()
 * lets a device through by its presence level and gives one whole-device row, while the
 * placeholders are fixed rows made without that check.
 */
#include "WexUI/DeviceList/DeviceListViewModel.hpp"

namespace WexUI {

using WexFoundation::Battery;

DeviceListViewModel::DeviceListViewModel(WexFoundation::Device device, std::optional<BatteryViewModelPosition> displayedBattery,
                                         std::string nameWithPart)
    : device_(std::move(device)), displayedBattery_(displayedBattery), nameWithPart_(std::move(nameWithPart)) {}

DeviceAssetSelector DeviceListViewModel::iconAssetSelector() const {
    // Main stays for single, main and no displayed battery; an empty optional equals none of the
    // values below, so it needs no test of its own.
    Battery::Position position = Battery::Position::main;
    if (displayedBattery_ == BatteryViewModelPosition::left) position = Battery::Position::leftBud;
    if (displayedBattery_ == BatteryViewModelPosition::right) position = Battery::Position::rightBud;
    if (displayedBattery_ == BatteryViewModelPosition::chargingCase) position = Battery::Position::chargingCase;
    return DeviceAssetSelector::make(device_, position);
}

// The kind is tested as well, so a device that is not a headset gives main even if it reports a
// charging case.
Battery::Position DeviceListViewModel::batteryPartForActionHUDAsset(const WexFoundation::Device& device) {
    if (device.kind == WexFoundation::DeviceKind::headset && device.battery(Battery::Position::chargingCase)) {
        return Battery::Position::chargingCase;
    }
    return Battery::Position::main;
}

std::vector<DeviceListViewModel> DeviceListViewModel::from(const DeviceViewModel& viewModel, DevicePresenceLevel level) {
    const auto& device = viewModel.device();
    // Levels compare in enumerator order, remembered before live: a remembered device asked for at
    // live gives no row, and asking for remembered admits both.
    if (WexUI::presenceLevel(device) < level) return {};
    return {DeviceListViewModel(device, std::nullopt, device.defaultDisplayName())};
}

namespace {

DeviceListViewModel placeholderRow(WexFoundation::DeviceKind kind, std::string id, std::string name) {
    WexFoundation::Device device;
    device.source = WexFoundation::DeviceSource::local();
    device.kind = kind;
    device.id = std::move(id);
    // Copied, not moved, because name is still needed for the row's own name below.
    device.name = name;
    // One battery is enough for presenceLevel() to rate the placeholder live.
    device.batteries = {Battery(Battery::Position::main, 1.0, false)};
    return DeviceListViewModel(std::move(device), std::nullopt, std::move(name));
}

} // namespace

const DeviceListViewModel& DeviceListViewModel::placeholderHostMac() {
    static const DeviceListViewModel row = placeholderRow(WexFoundation::DeviceKind::host, "placeholder-host", "Computer");
    return row;
}

const DeviceListViewModel& DeviceListViewModel::placeholderZorPods() {
    static const DeviceListViewModel row = placeholderRow(WexFoundation::DeviceKind::headset, "placeholder-headset", "ZorPods");
    return row;
}

} // namespace WexUI
