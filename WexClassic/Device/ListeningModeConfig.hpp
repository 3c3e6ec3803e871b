#pragma once

// The listening modes a headset's user enabled for cycling; its bits are the
// headset's own configuration byte. Coded as its integer raw value.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/OptionSet.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace WexClassic {

struct ListeningModeConfig : WexFoundation::OptionSet<ListeningModeConfig, std::int64_t> {
    using OptionSet::OptionSet;

    static const ListeningModeConfig normal;
    static const ListeningModeConfig noiseCancellation;
    static const ListeningModeConfig transparency;
    static const ListeningModeConfig adaptive;

    // The headset's byte, zero-extended.
    static ListeningModeConfig fromAAPConfigs(std::uint8_t aapConfigs) { return ListeningModeConfig(aapConfigs); }

    void encode(WexFoundation::Coding::Encoder& encoder) const;
    static ListeningModeConfig decode(WexFoundation::Coding::Decoder& decoder);
};

inline constexpr ListeningModeConfig ListeningModeConfig::normal{1};
inline constexpr ListeningModeConfig ListeningModeConfig::noiseCancellation{2};
inline constexpr ListeningModeConfig ListeningModeConfig::transparency{4};
inline constexpr ListeningModeConfig ListeningModeConfig::adaptive{8};

} // namespace WexClassic

template <>
struct std::hash<WexClassic::ListeningModeConfig> {
    std::size_t operator()(const WexClassic::ListeningModeConfig& configs) const noexcept {
        return std::hash<std::int64_t>{}(configs.rawValue);
    }
};
