#pragma once

// One row of the device list: a device, or one battery part of it (a bud or
// the charging case of a headset whose parts are listed apart), with the
// artwork it shows and its name with the part.
//
// displayedBattery is the row's position in the list's own terms; none when
// the row stands for the whole device.

#include "WexUI/DeviceActions/DeviceViewModel.hpp"
#include "WexUI/DeviceList/DeviceIconContainer.hpp"
#include "WexUI/DeviceList/DevicePresenceLevel.hpp"

#include "WexFoundation/Device/Device.hpp"

#include <optional>
#include <string>
#include <vector>

namespace WexUI {

// The battery a row shows, by ordinal: single (0), main (1), left (2),
// right (3), charging case (4).
enum class BatteryViewModelPosition { single, main, left, right, chargingCase };

class DeviceListViewModel : public DeviceIconContainer {
public:
    DeviceListViewModel(WexFoundation::Device device, std::optional<BatteryViewModelPosition> displayedBattery,
                        std::string nameWithPart);

    const WexFoundation::Device& device() const { return device_; }
    std::optional<BatteryViewModelPosition> displayedBattery() const { return displayedBattery_; }
    const std::string& nameWithPart() const { return nameWithPart_; }
    DeviceAssetSelector iconAssetSelector() const override;

    // The battery a device's action pictures stand for: the charging case
    // of a headset that has one, else its main battery.
    static WexFoundation::Battery::Position batteryPartForActionHUDAsset(const WexFoundation::Device& device);

    // The list's entries for one device: one row for the whole device when
    // it is present at the level asked (presenceLevel), none otherwise.
    static std::vector<DeviceListViewModel> from(const DeviceViewModel& viewModel, DevicePresenceLevel presenceLevel);

    // Stand-in rows a placeholder widget draws redacted: this computer and a headset.
    static const DeviceListViewModel& placeholderHostMac();
    static const DeviceListViewModel& placeholderZorPods();

    friend bool operator==(const DeviceListViewModel& a, const DeviceListViewModel& b) {
        return a.device_ == b.device_ && a.displayedBattery_ == b.displayedBattery_ && a.nameWithPart_ == b.nameWithPart_;
    }

private:
    WexFoundation::Device device_;
    std::optional<BatteryViewModelPosition> displayedBattery_;
    std::string nameWithPart_;
};

} // namespace WexUI
