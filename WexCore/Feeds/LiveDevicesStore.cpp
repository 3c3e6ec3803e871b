/*
 * Folds feed events into one table keyed by device identifier, where an entry holds a record per
 * feed plus the record last published. apply() takes applying_ and then lock_, lets change() edit
 * the table and decide what to publish, and sends the result once lock_ is released. The readers
 * take only lock_ and copy out, so an observer can call them. The first record in an entry's
 * byFeed map is the listed one, so no entry may stay in the table with that map empty.
 */
#include "WexCore/Feeds/LiveDevicesStore.hpp"

#include <algorithm>
#include <utility>

namespace WexCore {

using WexFoundation::Device;

// Copies a's four signal fields over b's and compares whole records, so a difference in another
// compared field makes this false. Equal records give true as well; change() rules those out
// before it asks.
bool differsOnlyInSignal(const Device& a, const Device& b) {
    Device withSignal = b;
    withSignal.smoothedRSSI = a.smoothedRSSI;
    withSignal.rssiFloor = a.rssiFloor;
    withSignal.rssiCeiling = a.rssiCeiling;
    withSignal.distance = a.distance;
    return withSignal == a;
}

LiveDevicesStore::LiveDevicesStore() : LiveDevicesStore(Options{}) {}

LiveDevicesStore::LiveDevicesStore(Options options)
    : clock_(options.clock ? *options.clock : platform::dispatch::Clock::steady()),
      signalInterval_(options.signalInterval) {}

LiveDevicesStore::Applied LiveDevicesStore::apply(const DeviceFeedEvent& event) {
    if (event.devices.empty()) return Applied::unchanged;
    WexBase::UnfairLockGuard applying(applying_);
    Applied applied = Applied::unchanged;
    std::optional<LiveDeviceChange> made;
    {
        WexBase::UnfairLockGuard guard(lock_);
        made = change(event, applied);
    }
    if (made) changes_.send(*made);
    return applied;
}

std::optional<LiveDeviceChange> LiveDevicesStore::change(const DeviceFeedEvent& event, Applied& applied) {
    using Kind = LiveDeviceChange::Kind;
    const auto& device = event.device();
    auto found = devices_.find(device.id);
    if (event.event == DeviceEventKind::lost) {
        // A lost event from a feed that holds no record of the device leaves table and revision
        // alone.
        if (found == devices_.end() || found->second.byFeed.count(event.feed) == 0) return std::nullopt;
        auto& byFeed = found->second.byFeed;
        // Read before the erase, which empties the map when this is the device's only feed.
        const auto listedFeed = byFeed.begin()->first;
        auto last = byFeed.begin()->second;
        byFeed.erase(event.feed);
        if (byFeed.empty()) {
            devices_.erase(found);
            applied = Applied::published;
            return LiveDeviceChange{.kind = Kind::lost, .previous = std::move(last), .feed = listedFeed,
                                    .revision = ++revision_};
        }
        // Another feed still reports it: its record is listed now.
    } else {
        // The event kind is not checked further: a changed event for an unknown device lists it as
        // found. publishedAt starts here, so a signal-only move right after is held back too.
        if (found == devices_.end()) {
            Entry entry{.byFeed = {{event.feed, device}}, .published = device, .publishedAt = clock_.now()};
            devices_.emplace(device.id, std::move(entry));
            applied = Applied::published;
            return LiveDeviceChange{.kind = Kind::found, .current = device, .feed = event.feed, .revision = ++revision_};
        }
        found->second.byFeed.insert_or_assign(event.feed, device);
    }
    auto& entry = found->second;
    const auto& [feed, listed] = *entry.byFeed.begin();
    if (listed == entry.published) {
        // Back to what the observers have (a signal-only move undone, or another feed's record).
        return std::nullopt;
    }
    // Coalesced changes use up a revision as well, so observers can see gaps: found at 1, a
    // held-back signal move at 2, the next published change at 3.
    ++revision_;
    const bool signalOnly = differsOnlyInSignal(entry.published, listed);
    const auto now = clock_.now();
    // With the default 1000 ms and a publication at 0, a signal-only move at 400 is held back and
    // one at 1000 goes out. No timer sends a held-back move; it waits for a later event.
    if (signalOnly && now - entry.publishedAt < signalInterval_) {
        applied = Applied::coalesced;
        return std::nullopt;
    }
    applied = Applied::published;
    // The exchange stores the listed record as published and hands the replaced one over as
    // previous.
    LiveDeviceChange made{.kind = Kind::changed, .previous = std::exchange(entry.published, listed), .current = listed,
                          .feed = feed, .revision = revision_, .signalOnly = signalOnly};
    entry.publishedAt = now;
    return made;
}

WexBase::Cancellable LiveDevicesStore::observe(Observer observer) const { return changes_.sink(std::move(observer)); }

std::uint64_t LiveDevicesStore::revision() const {
    WexBase::UnfairLockGuard guard(lock_);
    return revision_;
}

LiveDevicesStore::Snapshot LiveDevicesStore::snapshot() const {
    WexBase::UnfairLockGuard guard(lock_);
    // Read under the same lock as the devices, so a change whose revision is not above this one is
    // already reflected in the snapshot.
    Snapshot snapshot{.revision = revision_};
    snapshot.devices.reserve(devices_.size());
    for (const auto& [identifier, entry] : devices_) {
        const auto& [feed, device] = *entry.byFeed.begin();
        snapshot.devices.push_back({feed, device});
    }
    return snapshot;
}

std::vector<Device> LiveDevicesStore::allDevices() const {
    WexBase::UnfairLockGuard guard(lock_);
    std::vector<Device> devices;
    devices.reserve(devices_.size());
    for (const auto& [identifier, entry] : devices_) devices.push_back(entry.byFeed.begin()->second);
    return devices;
}

std::vector<FeedDevice> LiveDevicesStore::feedDevices() const {
    std::vector<FeedDevice> listed;
    {
        WexBase::UnfairLockGuard guard(lock_);
        for (const auto& [identifier, entry] : devices_) {
            for (const auto& [feed, device] : entry.byFeed) listed.push_back({feed, device});
        }
    }
    // The records arrive in identifier order, and a stable sort by feed alone keeps that order
    // within a feed. Only the local copy is sorted, so lock_ is already free.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const FeedDevice& a, const FeedDevice& b) { return a.feed < b.feed; });
    return listed;
}

// Gives the newest listed record, whose signal values may be ahead of what observers were sent.
std::optional<Device> LiveDevicesStore::device(const std::string& identifier) const {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = devices_.find(identifier);
    if (found == devices_.end()) return std::nullopt;
    return found->second.byFeed.begin()->second;
}

bool LiveDevicesStore::contains(const std::string& identifier) const {
    WexBase::UnfairLockGuard guard(lock_);
    return devices_.count(identifier) != 0;
}

} // namespace WexCore
