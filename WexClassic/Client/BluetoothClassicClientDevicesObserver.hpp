#pragma once

// Told by the classic client about every device the service reports found,
// changed or lost, on the main queue. Observers are compared by identity.

#include "WexClassic/Device/BluetoothClassicDevice.hpp"

namespace WexClassic {

class BluetoothClassicClientDevicesObserver {
public:
    virtual ~BluetoothClassicClientDevicesObserver() = default;
    virtual void classicDeviceFound(const BluetoothClassicDevice& device) = 0;
    virtual void classicDeviceChanged(const BluetoothClassicDevice& from, const BluetoothClassicDevice& to) = 0;
    virtual void classicDeviceLost(const BluetoothClassicDevice& device) = 0;
};

} // namespace WexClassic
