#pragma once

// A snapshot provider whose list the test sets, for the client and heartbeat tests.

#include "stats/Client/DeviceStatsSnapshot.hpp"

#include <mutex>
#include <vector>

namespace StatsTesting {

class ListedDevices : public WexStats::DeviceStatsSnapshotProvider {
public:
    std::vector<WexFoundation::Device> currentDevices() override {
        std::lock_guard lock(mutex);
        return devices;
    }
    std::mutex mutex;
    std::vector<WexFoundation::Device> devices;
};

} // namespace StatsTesting
