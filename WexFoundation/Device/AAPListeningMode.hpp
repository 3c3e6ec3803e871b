#pragma once

// The byte-sized headset values that the Bluetooth Classic stack reports for
// Dovez headsets, with their log texts. Any byte is a valid value; a value
// without a name describes itself as "Unknown".

#include "WexFoundation/Records/OptionSet.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace WexFoundation {

enum class AAPListeningMode : std::uint8_t { normal = 1, noiseCancellation = 2, transparency = 3, adaptive = 4 };
enum class AAPStreamingState : std::uint8_t { inactive = 0, sco = 1, a2dp = 2 };
// Left is 1 and right 2 (the reverse of AAPMicMode).
enum class AAPBudSide : std::uint8_t { left = 1, right = 2 };
enum class AAPMicMode : std::uint8_t { automatic = 0, right = 1, left = 2 };
enum class AAPSmartRoutingMode : std::uint8_t { enabled = 1, disabled = 2 };

// The listening modes a headset offers.
struct AAPListeningModeConfigs : OptionSet<AAPListeningModeConfigs, std::uint8_t> {
    using OptionSet::OptionSet;

    static const AAPListeningModeConfigs normal;
    static const AAPListeningModeConfigs noiseCancellation;
    static const AAPListeningModeConfigs transparency;
};

inline constexpr AAPListeningModeConfigs AAPListeningModeConfigs::normal{0x1};
inline constexpr AAPListeningModeConfigs AAPListeningModeConfigs::noiseCancellation{0x2};
inline constexpr AAPListeningModeConfigs AAPListeningModeConfigs::transparency{0x4};

// "Normal", "ANC", "Transparency", "Adaptive".
std::string_view description(AAPListeningMode mode);
// "Inactive", "SCO", "A2DP".
std::string_view description(AAPStreamingState state);
// "Left", "Right".
std::string_view description(AAPBudSide side);
// "Auto", "Right", "Left".
std::string_view description(AAPMicMode mode);
// "Enabled", "Disabled".
std::string_view description(AAPSmartRoutingMode mode);
// The descriptions of the offered modes in the order normal, noise
// cancellation, transparency, joined by ", "; "None" when none is offered.
std::string description(AAPListeningModeConfigs configs);

} // namespace WexFoundation
