#pragma once

// Which local devices Host Swap shares with the user's other computers.

#include "WexFoundation/Device/Device.hpp"

#include <array>

namespace WexCore {

// accessory, host, in that order.
inline constexpr std::array<WexFoundation::DeviceKind, 2> hostSwapProtocolKinds{WexFoundation::DeviceKind::accessory,
                                                                               WexFoundation::DeviceKind::host};

inline bool supportsHostSwapSharing(const WexFoundation::Device& device) {
    return device.kind == WexFoundation::DeviceKind::accessory || device.kind == WexFoundation::DeviceKind::host;
}

} // namespace WexCore
