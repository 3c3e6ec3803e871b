#include "WexFoundation/Device/AAPListeningMode.hpp"

#include <fmt/format.h>

#include <vector>

namespace WexFoundation {

std::string_view description(AAPListeningMode mode) {
    switch (mode) {
    case AAPListeningMode::normal: return "Normal";
    case AAPListeningMode::noiseCancellation: return "ANC";
    case AAPListeningMode::transparency: return "Transparency";
    case AAPListeningMode::adaptive: return "Adaptive";
    }
    return "Unknown";
}

std::string_view description(AAPStreamingState state) {
    switch (state) {
    case AAPStreamingState::inactive: return "Inactive";
    case AAPStreamingState::sco: return "SCO";
    case AAPStreamingState::a2dp: return "A2DP";
    }
    return "Unknown";
}

std::string_view description(AAPBudSide side) {
    switch (side) {
    case AAPBudSide::left: return "Left";
    case AAPBudSide::right: return "Right";
    }
    return "Unknown";
}

std::string_view description(AAPMicMode mode) {
    switch (mode) {
    case AAPMicMode::automatic: return "Auto";
    case AAPMicMode::right: return "Right";
    case AAPMicMode::left: return "Left";
    }
    return "Unknown";
}

std::string_view description(AAPSmartRoutingMode mode) {
    switch (mode) {
    case AAPSmartRoutingMode::enabled: return "Enabled";
    case AAPSmartRoutingMode::disabled: return "Disabled";
    }
    return "Unknown";
}

std::string description(AAPListeningModeConfigs configs) {
    std::vector<std::string_view> modes;
    if (configs.contains(AAPListeningModeConfigs::normal)) modes.push_back(description(AAPListeningMode::normal));
    if (configs.contains(AAPListeningModeConfigs::noiseCancellation)) {
        modes.push_back(description(AAPListeningMode::noiseCancellation));
    }
    if (configs.contains(AAPListeningModeConfigs::transparency)) modes.push_back(description(AAPListeningMode::transparency));
    return modes.empty() ? std::string("None") : fmt::format("{}", fmt::join(modes, ", "));
}

} // namespace WexFoundation
