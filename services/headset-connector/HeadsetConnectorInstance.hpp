#pragma once

// One connection run: brings one headset from wherever it is to being the
// default output. Single use. connect() reports each step to the client just
// before it starts, then runs it:
//   0 bluetooth    BluetoothDeviceConnector (a failure ends the run: never retried)
//   1 arbitration  ZorPodsArbitration
//   2 hijack       ZorPodsHijacker
//   3 route        HeadsetConnectorAudioRouter
// A failure of steps 1 to 3 with allowRetry looks the device up again and
// makes one more pass with new step objects that forces the Bluetooth link
// (reporting 0 to 3 again); that pass's result is the run's.
//
// A blocking sequence: it runs on a worker, never on the main queue.
//
//   HeadsetConnectorInstance instance(address, client, environment);   // throws when BlueZ does not know it
//   instance.ensureSingleUse();
//   instance.connect(/*allowRetry=*/true, /*forceBluetooth=*/false, stop);

#include "services/headset-connector/BluetoothDeviceConnector.hpp"
#include "services/headset-connector/HeadsetConnectorAudioRouter.hpp"
#include "services/headset-connector/HeadsetConnectorEnvironment.hpp"

#include "audio/HeadsetConnector/HeadsetConnectorProtocols.hpp"
#include "audio/HeadsetConnector/HeadsetConnectorServiceStep.hpp"
#include "audio/ZorPods/ZorPodsArbitration.hpp"
#include "audio/ZorPods/ZorPodsHijacker.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Host/SingleUseObject.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <memory>
#include <stop_token>

namespace HeadsetConnector {

class HeadsetConnectorInstance : public WexFoundation::SingleUseObject {
public:
    // Throws HeadsetConnectorError "Device not found with address " + the
    // dash-separated address when BlueZ does not know the headset.
    HeadsetConnectorInstance(WexFoundation::WCBluetoothAddress address,
                             std::weak_ptr<WexAudio::HeadsetConnectorClientProtocol> client,
                             HeadsetConnectorEnvironment environment);

    const WexFoundation::WCBluetoothAddress& address() const { return address_; }

    // Throws the failing step's error (see above), or the failed look-up's.
    void connect(bool allowRetry, bool forceBluetooth, std::stop_token stop = {});

private:
    static platform::bluetooth::BluezDevice lookUp(const WexFoundation::WCBluetoothAddress& address,
                                                   HeadsetBluetooth& bluetooth);
    void report(WexAudio::HeadsetConnectorServiceStep step) const;
    void runStepsAfterBluetooth(std::stop_token stop);
    // The step objects are made on first use and replaced as a whole for the retry.
    BluetoothDeviceConnector& connector();
    WexAudio::ZorPodsArbitration& arbitration();
    WexAudio::ZorPodsHijacker& hijacker();
    HeadsetConnectorAudioRouter& router();

    const HeadsetConnectorEnvironment environment_;
    const WexFoundation::WCBluetoothAddress address_;
    platform::bluetooth::BluezDevice device_;
    // Read afresh for each report.
    const std::weak_ptr<WexAudio::HeadsetConnectorClientProtocol> client_;
    const WexFoundation::DiskLog logger_;
    std::unique_ptr<BluetoothDeviceConnector> connector_;
    std::unique_ptr<WexAudio::ZorPodsArbitration> arbitration_;
    std::unique_ptr<WexAudio::ZorPodsHijacker> hijacker_;
    std::unique_ptr<HeadsetConnectorAudioRouter> router_;
};

} // namespace HeadsetConnector
