#pragma once

// What the device settings screen asks of the pane that hosts it, one call
// per control the user can use on a known device or on the list.

#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <vector>

namespace WexUI {

class DeviceSettingsActions {
public:
    virtual ~DeviceSettingsActions() = default;

    virtual void configureBatteryAlerts(const WexFoundation::DeviceDescription& description) = 0;
    virtual void showDeviceStatistics(const WexFoundation::DeviceDescription& description) = 0;
    virtual void openHeadphoneSettings() = 0;
    virtual void renameDevice(const WexFoundation::DeviceDescription& description) = 0;
    virtual void removeDevice(const WexFoundation::DeviceDescription& description) = 0;
    virtual void removeDevices(const std::vector<WexFoundation::DeviceDescription>& descriptions) = 0;
    virtual void addDevice() = 0;
};

} // namespace WexUI
