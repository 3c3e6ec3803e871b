#pragma once

// Whatever can set the listening mode of the headset at an address (the
// classic client does, over the classic service).

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"

namespace WexFoundation {

class DeviceListeningModeController {
public:
    virtual ~DeviceListeningModeController() = default;
    // Blocks until the headset took the mode; throws when it did not.
    virtual void setListeningMode(const WCBluetoothAddress& address, ListeningMode mode) = 0;
};

} // namespace WexFoundation
