#pragma once

// How a device is used, as the heartbeat classifies it, and how long ago it
// was updated. Both compute from the device and the given time only.

#include "WexBase/Date.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <chrono>

namespace WexStats {

enum class DeviceStatsHeartbeatState { active, activeHeadset, passive };

// Now minus the device's updatedAt, truncated toward zero to whole seconds
// (negative for an update in the future).
std::chrono::seconds durationSinceLastUpdate(const WexFoundation::Device& device, WexBase::Date now);

// A headset: activeHeadset with a bud in an ear, else passive. Any other
// kind: active while durationSinceLastUpdate is below the default
// configuration's threshold, else passive.
DeviceStatsHeartbeatState statsHeartbeatState(const WexFoundation::Device& device, WexBase::Date now);

} // namespace WexStats
