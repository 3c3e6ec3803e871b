#pragma once

// Performs one route request's device step: where the headset's devices are
// still hidden it takes ownership and unhides them through the plug-in (SCO
// then A2DP when input is wanted, else A2DP), then makes the headset's
// output-only device the default output and system output and, when input is
// wanted, its input-only device the default input.
//
// A plug-in failure is logged and the request goes on. Devices with both
// directions or none are left alone. The first failed default ends the
// request; what was set before stays.
//
//   ZorPodsAudioConnection(request, {.audioHAL = hal, .ca = &hub}).activate(stop);

#include "audio/BTAudioHAL/BTAudioHALClient.hpp"
#include "audio/Routes/AudioRouteRequest.hpp"

#include <memory>
#include <stop_token>

namespace WexAudio {

class CoreAudioHub;

class ZorPodsAudioConnection {
public:
    struct Options {
        std::shared_ptr<BTAudioHALClient> audioHAL;  // required
        CoreAudioHub* ca = nullptr;                  // required; outlives the connection
    };

    // Throws std::invalid_argument without the plug-in client or the hub.
    ZorPodsAudioConnection(AudioRouteRequest request, Options options);

    const AudioRouteRequest& request() const { return request_; }

    // Throws LodoFoundation::TextError "Couldn't find routes for <address>"
    // when no device carries the address, and "Failed to set <address> as
    // default input device" (output, system output) when a default is refused.
    void activate(std::stop_token stop = {});

private:
    const AudioRouteRequest request_;
    const std::shared_ptr<BTAudioHALClient> audioHAL_;
    CoreAudioHub& ca_;
};

} // namespace WexAudio
