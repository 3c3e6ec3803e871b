#pragma once

// What a connection run works with, built once by the runtime (or a test)
// and handed to every run.

#include "services/headset-connector/HeadsetBluetooth.hpp"

#include "audio/BTAudioHAL/BTAudioHALClient.hpp"
#include "audio/CoreAudioHub.hpp"

#include "platform/audio/RoutingArbiter.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"

#include <memory>

namespace HeadsetConnector {

struct HeadsetConnectorEnvironment {
    std::shared_ptr<HeadsetBluetooth> bluetooth;
    std::shared_ptr<platform::audio::RoutingArbiter> arbiter;
    // Null: the app-group defaults.
    std::shared_ptr<platform::defaults::Defaults> defaults;
    std::shared_ptr<WexAudio::BTAudioHALClient> audioHAL;
    std::shared_ptr<WexAudio::CoreAudioHub> ca;
    platform::dispatch::Clock clock = platform::dispatch::Clock::steady();
};

} // namespace HeadsetConnector
