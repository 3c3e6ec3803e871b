#include "stats/Heartbeat/DeviceStatsHeartbeatState.hpp"

#include "stats/Heartbeat/DeviceStatsHeartbeatConfiguration.hpp"

#include <cmath>

namespace WexStats {

const DeviceStatsHeartbeatConfiguration& DeviceStatsHeartbeatConfiguration::defaultConfiguration() {
    static const DeviceStatsHeartbeatConfiguration configuration{};
    return configuration;
}

std::chrono::seconds durationSinceLastUpdate(const WexFoundation::Device& device, WexBase::Date now) {
    const double elapsed = now.timeIntervalSince(device.updatedAt.wrappedValue);
    return std::chrono::seconds(static_cast<std::int64_t>(std::trunc(elapsed)));
}

DeviceStatsHeartbeatState statsHeartbeatState(const WexFoundation::Device& device, WexBase::Date now) {
    if (device.kind == WexFoundation::DeviceKind::headset) {
        return device.inEarState().empty() ? DeviceStatsHeartbeatState::passive
                                           : DeviceStatsHeartbeatState::activeHeadset;
    }
    const auto threshold = DeviceStatsHeartbeatConfiguration::defaultConfiguration().passiveDeviceUpdatedAtThreshold;
    return durationSinceLastUpdate(device, now) < threshold ? DeviceStatsHeartbeatState::active
                                                             : DeviceStatsHeartbeatState::passive;
}

} // namespace WexStats
