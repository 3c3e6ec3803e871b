#pragma once

// What the script commands ask of the Bluetooth Classic client directly:
// reading, cycling and setting a headset's listening mode, and connecting an
// accessory. The helper's implementation is HelperScriptClassicControls;
// tests give their own.

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"

#include <functional>

namespace WexloHelper {

class ScriptClassicControls {
public:
    virtual ~ScriptClassicControls() = default;

    // Blocking (call off the main queue); throw WexBase::Error with the
    // service's reason, or when the client knows no device at the address.
    virtual WexFoundation::ListeningMode fetchCurrentListeningMode(const WexFoundation::WCBluetoothAddress& address) = 0;
    virtual void setListeningMode(const WexFoundation::WCBluetoothAddress& address, WexFoundation::ListeningMode mode) = 0;
    // The mode after `mode` in the headset's listening-mode cycle; `mode`
    // itself when the client knows no device at the address.
    virtual WexFoundation::ListeningMode nextListeningModeInCycle(const WexFoundation::WCBluetoothAddress& address,
                                                                  WexFoundation::ListeningMode mode) const = 0;
    // Asks the service to connect within `timeout` seconds; `done` hears
    // once, from any thread, whether it did. Does not block.
    virtual void connect(const WexFoundation::WCBluetoothAddress& address, double timeout,
                         std::function<void(bool)> done) = 0;
};

} // namespace WexloHelper
