#pragma once

// The helper's usage statistics: each change of a live device goes to the
// statistics client as the feed's found, changed or lost report; the client
// batches the observations and sends them to the statistics service, which
// the session bus starts on demand.
//
// GUARANTEES
// - A device is recorded only while the synced preferences allow it: the
//   client asks isDeviceEligibleForStats (isStatsCollectionEnabled first,
//   then the device's own choice) at each report, so switching the
//   preference off stops the next report, in this process or another.
// - With the live devices as its snapshot provider and the computer's sleep
//   observation, the client also sends its batch when the computer sleeps.
// - recordDeviceChange() returns at once (the client works on its queue);
//   any thread.
// - startStatsHeartbeat() hands the client, every minute, each listed device
//   whose last report is old enough (DeviceStatsHeartbeat.hpp), recorded
//   as heartbeat samples, until the heartbeat is invalidated.
//
//   auto client = WexStats::DeviceStatsClient::create(std::make_shared<LiveDevicesStatsSnapshots>(feed), std::nullopt,
//                                                     helperStatsClientOptions(prefs, sleep));
//   auto token = coordinator.localDeviceChanges().sink([client](auto& change) { recordDeviceChange(*client, change); });
//   auto heartbeat = startStatsHeartbeat(client);   // ... heartbeat->invalidate();

#include "WexUI/Coordinator/WexDeviceFeed.hpp"
#include "stats/Client/DeviceStatsClient.hpp"
#include "stats/Heartbeat/DeviceStatsHeartbeat.hpp"

#include <memory>

namespace WexCore {
struct LiveDeviceChange;
class SyncedPreferences;
} // namespace WexCore

namespace WexloHelper {

// The client's options over the preferences (non-null) and the computer's
// sleep observation (on the main queue).
WexStats::DeviceStatsClient::Options helperStatsClientOptions(
    std::shared_ptr<WexCore::SyncedPreferences> preferences,
    std::function<WexBase::Cancellable(std::function<void(const bool&)>)> observeComputerSleepState);

// This computer's live devices (WexDeviceFeed::localDevices), as the
// statistics client asks for them (main queue).
class LiveDevicesStatsSnapshots final : public WexStats::DeviceStatsSnapshotProvider {
public:
    // Over the live devices (non-null).
    explicit LiveDevicesStatsSnapshots(std::shared_ptr<const WexUI::WexDeviceFeed> feed);
    std::vector<WexFoundation::Device> currentDevices() override;

private:
    const std::shared_ptr<const WexUI::WexDeviceFeed> feed_;
};

// Hands one change to the client: found, changed (from, to) or lost.
void recordDeviceChange(WexStats::DeviceStatsClient& client, const WexCore::LiveDeviceChange& change);

// The client's heartbeat with the default intervals, activated; the caller
// keeps it while the feeds run and invalidates it before they stop.
std::shared_ptr<WexStats::DeviceStatsHeartbeat> startStatsHeartbeat(std::shared_ptr<WexStats::DeviceStatsClient> client,
                                                                    WexStats::DeviceStatsHeartbeat::Options options = {});

} // namespace WexloHelper
