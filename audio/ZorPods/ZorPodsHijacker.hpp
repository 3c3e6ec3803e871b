#pragma once

// Takes a headset's audio ownership over from another device through the
// plug-in: the ownership sequence over SCO then A2DP with the hijack flag,
// without waiting for unhide answers. Single use.
//
//   ZorPodsHijacker(address, {.audioHAL = hal}).hijack(stop);

#include "audio/BTAudioHAL/BTAudioHALClient.hpp"

#include "WexFoundation/Host/SingleUseObject.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <memory>
#include <stop_token>

namespace WexAudio {

class ZorPodsHijacker : public WexFoundation::SingleUseObject {
public:
    struct Options {
        std::shared_ptr<BTAudioHALClient> audioHAL;  // required
    };

    // Throws std::invalid_argument without the plug-in client.
    ZorPodsHijacker(WexFoundation::WCBluetoothAddress address, Options options);

    const WexFoundation::WCBluetoothAddress& address() const { return address_; }

    // Throws LodoFoundation::TextError "BTAudioHAL failed: <error>" when the
    // sequence fails, and the reuse error on a second call.
    void hijack(std::stop_token stop = {});

private:
    const WexFoundation::DiskLog logger_;
    const WexFoundation::WCBluetoothAddress address_;
    const std::shared_ptr<BTAudioHALClient> audioHAL_;
};

} // namespace WexAudio
