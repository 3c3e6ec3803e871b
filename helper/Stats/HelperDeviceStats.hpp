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
//
//   auto client = WexStats::DeviceStatsClient::create(std::make_shared<LiveDevicesStatsSnapshots>(feed), std::nullopt,
//                                                     helperStatsClientOptions(prefs, sleep));
//   auto token = coordinator.deviceChanges().sink([client](auto& change) { recordDeviceChange(*client, change); });

#include "WexUI/Coordinator/DeviceChange.hpp"
#include "WexUI/Coordinator/WexDeviceFeed.hpp"
#include "stats/Client/DeviceStatsClient.hpp"

#include <memory>

namespace WexCore {
class SyncedPreferences;
}

namespace WexloHelper {

// The client's options over the preferences (non-null) and the computer's
// sleep observation (on the main queue).
WexStats::DeviceStatsClient::Options helperStatsClientOptions(
    std::shared_ptr<WexCore::SyncedPreferences> preferences,
    std::function<WexBase::Cancellable(std::function<void(const bool&)>)> observeComputerSleepState);

// The live devices, as the statistics client asks for them (main queue).
class LiveDevicesStatsSnapshots final : public WexStats::DeviceStatsSnapshotProvider {
public:
    // Over the live devices (non-null).
    explicit LiveDevicesStatsSnapshots(std::shared_ptr<const WexUI::WexDeviceFeed> feed);
    std::vector<WexFoundation::Device> currentDevices() override;

private:
    const std::shared_ptr<const WexUI::WexDeviceFeed> feed_;
};

// Hands one change to the client: found, changed (from, to) or lost.
void recordDeviceChange(WexStats::DeviceStatsClient& client, const WexUI::DeviceChange& change);

} // namespace WexloHelper
