#pragma once

// What a connection run needs of BlueZ: the headset's Device1 by address,
// whether it is connected, and Device1.Connect/Disconnect. Blocking calls,
// never made on the bus thread; BluezHeadsetBluetooth is the real one, the
// tests script their own.

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/BluezRecords.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

#include <functional>
#include <optional>

namespace HeadsetConnector {

class HeadsetBluetooth {
public:
    using CallOutcome = platform::bluetooth::CallOutcome;

    virtual ~HeadsetBluetooth() = default;
    // The device whose address is the headset's, once BlueZ's objects are
    // current; nothing when BlueZ does not know it or does not answer.
    virtual std::optional<platform::bluetooth::BluezDevice> device(const WexFoundation::WCBluetoothAddress& address) = 0;
    // Whether the device is connected now.
    virtual bool isConnected(const platform::bluetooth::BluezDevice& device) = 0;
    // Device1.Connect without waiting: done runs once with the outcome, on
    // any thread (possibly never: the caller bounds the wait).
    virtual void connect(const platform::bluetooth::BluezDevice& device, std::function<void(const CallOutcome&)> done) = 0;
    // Device1.Disconnect, waiting for the outcome.
    virtual CallOutcome disconnect(const platform::bluetooth::BluezDevice& device) = 0;
};

} // namespace HeadsetConnector
