/*
 * Turns the plug-in's dictionary into five numbers, all or nothing, and hashes those same five
 * fields.
 */
#include "audio/AdaptiveVolume/AdaptiveVolumeMap.hpp"

#include "WexFoundation/Records/Hasher.hpp"

namespace WexAudio {

std::optional<AdaptiveVolumeMap> AdaptiveVolumeMap::decode(const WexBase::Value::Dictionary& map) {
    if (map.empty()) return std::nullopt;
    AdaptiveVolumeMap decoded;
    // A new field needs an entry here and in the hash below; the defaulted equality picks it up by
    // itself.
    const std::pair<const char*, double AdaptiveVolumeMap::*> fields[] = {
        {"kCBMsgArgParamAutoVolumeTelephonyTarget", &AdaptiveVolumeMap::telephonyTarget},
        {"kCBMsgArgParamAutoVolumeRampDownRate", &AdaptiveVolumeMap::rampDownRate},
        {"kCBMsgArgParamAutoVolumeMediaTarget", &AdaptiveVolumeMap::mediaTarget},
        {"kCBMsgArgParamAutoVolumeVoiceTarget", &AdaptiveVolumeMap::voiceTarget},
        {"kCBMsgArgParamAutoVolumeRampUpRate", &AdaptiveVolumeMap::rampUpRate},
    };
    for (const auto& [key, field] : fields) {
        const auto* value = map.find(key);
        const auto number = value ? value->doubleValue() : std::nullopt;
        // This tests for presence, not for zero: a rate of 0.0 is accepted, whereas four good
        // values and one text value discard the whole map. Extra keys are ignored.
        if (!number) return std::nullopt;
        decoded.*field = *number;
    }
    return decoded;
}

} // namespace WexAudio

std::size_t std::hash<WexAudio::AdaptiveVolumeMap>::operator()(const WexAudio::AdaptiveVolumeMap& map) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(map.telephonyTarget, map.rampDownRate, map.mediaTarget, map.voiceTarget, map.rampUpRate);
    return hasher.finalize();
}
