/*
 * Passes plug-in messages through a chain of checks and publishes the map that survives them.
 * activate() needs an object already owned by a shared_ptr, since its subscription comes from
 * weak_from_this().
 */
#include "audio/AdaptiveVolume/ZorPodsAdaptiveVolumeClient.hpp"

#include "audio/BTAudioHAL/BTAudioHALClient.hpp"

#include <stdexcept>

namespace WexAudio {

ZorPodsAdaptiveVolumeClient::ZorPodsAdaptiveVolumeClient(std::shared_ptr<BTAudioHALClient> audioHAL)
    : audioHAL_(std::move(audioHAL)) {
    if (!audioHAL_) throw std::invalid_argument("ZorPodsAdaptiveVolumeClient needs the plug-in client");
}

void ZorPodsAdaptiveVolumeClient::activate() {
    std::weak_ptr<ZorPodsAdaptiveVolumeClient> weak = weak_from_this();
    // The token lives in this client, so a strong capture would tie the client to its own
    // subscription.
    cancellables_.push_back(audioHAL_->messageReceivedSubject().sink([weak](const BTAudioHALClient::XPCMessage& message) {
        auto client = weak.lock();
        if (!client || message.id != BTAudioHALMessageID::BTAudioMsgIdPropertyChanged || message.args.empty()) return;
        const auto* value = message.args.find("kBTAudioMsgPropertyAdaptiveVolumeMap");
        const auto* map = value ? value->dictionaryValue() : nullptr;
        if (!map) return;
        if (auto decoded = AdaptiveVolumeMap::decode(*map)) client->map_.set(std::move(decoded));
    }));
}

} // namespace WexAudio
