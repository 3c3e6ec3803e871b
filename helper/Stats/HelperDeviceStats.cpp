/*
 * Feeds the statistics client from the live devices. The options let it ask the preferences about
 * a device by its id, the snapshot provider gives it the current local devices on request, and
 * each feed change becomes one report. The heartbeat shares the same client and is already running
 * when the caller receives it.
 */
#include "helper/Stats/HelperDeviceStats.hpp"

#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"

#include <stdexcept>

namespace WexloHelper {

WexStats::DeviceStatsClient::Options helperStatsClientOptions(
    std::shared_ptr<WexCore::SyncedPreferences> preferences,
    std::function<WexBase::Cancellable(std::function<void(const bool&)>)> observeComputerSleepState) {
    if (!preferences) throw std::invalid_argument("The helper's statistics need the synced preferences");
    // The closure takes over the pointer checked above, so the preferences live as long as the
    // options or a copy of them.
    return {
        .isDeviceEligibleForStats = [preferences = std::move(preferences)](const std::string& id) {
            return preferences->isDeviceEligibleForStats(id);
        },
        .observeComputerSleepState = std::move(observeComputerSleepState),
    };
}

LiveDevicesStatsSnapshots::LiveDevicesStatsSnapshots(std::shared_ptr<const WexUI::WexDeviceFeed> feed)
    : feed_(std::move(feed)) {
    if (!feed_) throw std::invalid_argument("The statistics snapshots need the live devices");
}

std::vector<WexFoundation::Device> LiveDevicesStatsSnapshots::currentDevices() { return feed_->localDevices(); }

void recordDeviceChange(WexStats::DeviceStatsClient& client, const WexCore::LiveDeviceChange& change) {
    using Kind = WexCore::LiveDeviceChange::Kind;
    // The kind decides which side of the change must be set: found reads current, lost reads
    // previous, and changed reads both.
    switch (change.kind) {
    case Kind::found: client.deviceFound(*change.current); break;
    // No narrower set of changes is worked out here, so the client gets the full set.
    case Kind::changed: client.deviceChanged(*change.previous, *change.current, WexCore::DeviceChanges::all); break;
    case Kind::lost: client.deviceLost(*change.previous); break;
    }
}

std::shared_ptr<WexStats::DeviceStatsHeartbeat> startStatsHeartbeat(std::shared_ptr<WexStats::DeviceStatsClient> client,
                                                                    WexStats::DeviceStatsHeartbeat::Options options) {
    auto heartbeat = WexStats::DeviceStatsHeartbeat::create(
        std::move(client), WexStats::DeviceStatsHeartbeatConfiguration::defaultConfiguration(), std::move(options));
    heartbeat->activate();
    return heartbeat;
}

} // namespace WexloHelper
