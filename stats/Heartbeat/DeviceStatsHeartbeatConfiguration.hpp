#pragma once

// How often the statistics heartbeat hands unchanged devices back to the
// client, by how each device is used. Take `defaultConfiguration()` and change
// fields as needed.

#include <chrono>

namespace WexStats {

struct DeviceStatsHeartbeatConfiguration {
    using Duration = std::chrono::nanoseconds;

    struct Intervals {
        // Least time between two reports of a headset with a bud in an ear.
        Duration activeHeadset = std::chrono::seconds(60);
        // The same for another device updated within the threshold.
        Duration activeDevice = std::chrono::seconds(300);
        // The same for everything else.
        Duration passiveDevice = std::chrono::seconds(1800);
        // The activity's repeat interval; its tolerance is a third of it.
        Duration scheduledActivity = std::chrono::seconds(60);
        friend bool operator==(const Intervals&, const Intervals&) = default;
    };

    // Carried for the heartbeat's creator; the heartbeat never reads it.
    bool heartbeatEnabled = true;
    Intervals intervals{};
    // A device that is no headset counts as active while its last update is
    // younger than this (always read from the default configuration).
    Duration passiveDeviceUpdatedAtThreshold = std::chrono::seconds(300);

    // The shared default, built once.
    static const DeviceStatsHeartbeatConfiguration& defaultConfiguration();

    friend bool operator==(const DeviceStatsHeartbeatConfiguration&, const DeviceStatsHeartbeatConfiguration&) = default;
};

// A duration as seconds.
inline double seconds(DeviceStatsHeartbeatConfiguration::Duration duration) {
    return std::chrono::duration<double>(duration).count();
}

} // namespace WexStats
