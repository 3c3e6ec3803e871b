#pragma once

// What the heartbeat learns about one device from the statistics client: the
// snapshot the owner lists and when the client last processed a report of
// it; and the owner's source of that list.

#include "WexBase/Date.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <optional>
#include <vector>

namespace WexStats {

struct DeviceStatsSnapshot {
    WexFoundation::Device device;
    // None when the client never processed a report of the device (or
    // forgot it when it was lost).
    std::optional<WexBase::Date> lastSubmissionDate{};
};

class DeviceStatsSnapshotProvider {
public:
    virtual ~DeviceStatsSnapshotProvider() = default;
    // The owner's current devices; always called on the main queue.
    virtual std::vector<WexFoundation::Device> currentDevices() = 0;
};

} // namespace WexStats
