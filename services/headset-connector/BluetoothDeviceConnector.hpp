#pragma once

// Brings one headset's Bluetooth Classic link up through BlueZ. Single use.
//
// connect(force):
// - connected and not forced: returns at once, nothing is called;
// - connected and forced: Device1.Disconnect first (its outcome only logged);
// - then Device1.Connect, bounded by connectBound (30 s) on the injected clock.
// Failures are text errors "Error code <n>" where <n> comes from
// bluezErrorNumber(); a call BlueZ refuses before attempting anything
// (notReady, inProgress, invalidArguments, notAvailable) gives
// "Error code <n> when initiating connection request". The D-Bus error name
// goes into the log line only.
//
//   BluetoothDeviceConnector connector(bluetooth, device, clock);
//   connector.connect(/*force=*/false, stop);

#include "services/headset-connector/HeadsetBluetooth.hpp"

#include "platform/bluetooth/BluezCallError.hpp"
#include "platform/dispatch/Clock.hpp"

#include "WexFoundation/Host/SingleUseObject.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace HeadsetConnector {

// The status number of a failed BlueZ call (docs/headset-connector.md): the
// code's row, -1 for any code without one.
std::int32_t bluezErrorNumber(platform::bluetooth::BluezCallError::Code code);
// Whether BlueZ refused the call before any attempt was made.
bool isRefusedAtOnce(const platform::bluetooth::BluezCallError& error);

class BluetoothDeviceConnector : public WexFoundation::SingleUseObject {
public:
    static constexpr std::chrono::seconds connectBound{30};

    BluetoothDeviceConnector(std::shared_ptr<HeadsetBluetooth> bluetooth, platform::bluetooth::BluezDevice device,
                             platform::dispatch::Clock clock);
    ~BluetoothDeviceConnector() override;

    // Returns once the device is connected. Throws LodoFoundation::TextError
    // as above, the reuse error on a second call, and WexFoundation::CancellationError
    // when `stop` ends the wait.
    void connect(bool force, std::stop_token stop = {});

private:
    const WexFoundation::DiskLog logger_;
    const std::shared_ptr<HeadsetBluetooth> bluetooth_;
    const platform::bluetooth::BluezDevice device_;
    const platform::dispatch::Clock clock_;
};

} // namespace HeadsetConnector
