#pragma once
// Listens to the plug-in client and publishes the Adaptive Volume map of
// each property-changed message that carries a decodable one, in the
// context the plug-in client delivers. Other messages, and undecodable
// maps, leave the value as it was.
#include "audio/AdaptiveVolume/AdaptiveVolumeMap.hpp"
#include "WexFoundation/Concurrency/Published.hpp"
#include "WexBase/Cancellable.hpp"
#include <memory>
#include <optional>

namespace WexAudio {

class BTAudioHALClient;

class ZorPodsAdaptiveVolumeClient : public std::enable_shared_from_this<ZorPodsAdaptiveVolumeClient> {
public:
    // Listens to `audioHAL`; throws std::invalid_argument when it is null.
    explicit ZorPodsAdaptiveVolumeClient(std::shared_ptr<BTAudioHALClient> audioHAL);

    void activate();
    const WexFoundation::Published<std::optional<AdaptiveVolumeMap>>& adaptiveVolumeMap() const { return map_; }

private:
    const std::shared_ptr<BTAudioHALClient> audioHAL_;
    WexFoundation::Published<std::optional<AdaptiveVolumeMap>> map_;
    std::vector<WexBase::Cancellable> cancellables_;
};

} // namespace WexAudio
