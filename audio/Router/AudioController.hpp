#pragma once
// What clients that change routes depend on. Each operation blocks and
// throws on failure.
#include "audio/Router/AudioEventsProvider.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"
#include "WexFoundation/Device/SpatialAudioSettings.hpp"

namespace WexAudio {

class AudioController : public AudioEventsProvider {
public:
    virtual void updateRoute(const AudioRoute& route, AudioRoute::Scope scope, float volume, bool isMuted,
                             std::optional<bool> isEnabled) = 0;
    virtual void updateSpatialAudio(const AudioRoute& route, const WexFoundation::SpatialAudioSettings& settings) = 0;
    virtual void updateListeningMode(const AudioRoute& route, WexFoundation::ListeningMode mode) = 0;
};

} // namespace WexAudio
