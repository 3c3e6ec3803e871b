#pragma once
// The Adaptive Volume values a headset's plug-in announces with an
// adjustment, kept as sent: no unit, no arithmetic. Equal and hashed over
// all five fields.
#include "WexBase/Value.hpp"
#include <functional>
#include <optional>

namespace WexAudio {

struct AdaptiveVolumeMap {
    double telephonyTarget = 0;
    double rampDownRate = 0;
    double mediaTarget = 0;
    double voiceTarget = 0;
    double rampUpRate = 0;

    // From the plug-in's map: all five keys, each a double; otherwise nothing.
    static std::optional<AdaptiveVolumeMap> decode(const WexBase::Value::Dictionary& map);

    friend bool operator==(const AdaptiveVolumeMap&, const AdaptiveVolumeMap&) = default;
};

} // namespace WexAudio

template <>
struct std::hash<WexAudio::AdaptiveVolumeMap> {
    std::size_t operator()(const WexAudio::AdaptiveVolumeMap& map) const noexcept;
};
