#pragma once

// Makes a headset's output device the default output device (the sound
// server's default sink), waiting for it to appear. Single use.
//
// routeOutput(): a pass every 0.25 s on the injected clock, the first at
// once, until 8 s have passed. A pass takes the first output device, in the
// hub's order, whose Bluetooth address is the headset's six bytes and sets it
// as 'dOut'. Throws HeadsetConnectorError "Timed out setting device <addr> as
// default output device" when a device was found but never accepted,
// "Timed out waiting for output device with address <addr>" when none was
// found; WexFoundation::CancellationError when `stop` ends a pause.
//
//   HeadsetConnectorAudioRouter router(address, hub, clock);
//   router.ensureSingleUse();
//   router.routeOutput(stop);

#include "audio/CoreAudioHub.hpp"

#include "platform/dispatch/Clock.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Host/SingleUseObject.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <chrono>
#include <memory>
#include <stop_token>

namespace HeadsetConnector {

class HeadsetConnectorAudioRouter : public WexFoundation::SingleUseObject {
public:
    static constexpr std::chrono::seconds timeout{8};
    static constexpr std::chrono::milliseconds passInterval{250};

    HeadsetConnectorAudioRouter(WexFoundation::WCBluetoothAddress address, std::shared_ptr<WexAudio::CoreAudioHub> ca,
                                platform::dispatch::Clock clock);

    void routeOutput(std::stop_token stop = {});

private:
    const WexFoundation::DiskLog logger_;
    const WexFoundation::WCBluetoothAddress address_;
    const std::shared_ptr<WexAudio::CoreAudioHub> ca_;
    const platform::dispatch::Clock clock_;
};

} // namespace HeadsetConnector
