#pragma once

// The devices a process sees live, kept once from the events of its feeds
// (headsets, mobile devices, accessories, and the devices of other computers
// that Host Swap shows). The feeds host owns it; the feeds service answers
// "devices" from it, and the user interface's views (the coordinator's live
// device set, the tray) read and observe it.
//
// GUARANTEES
// - apply() takes each feed event once: a found or changed event puts its
//   record in under its feed (the newest record wins), a lost event takes it
//   out of that feed. A device that two feeds report stays until both have
//   lost it, and is listed once, with the record of the first feed in the
//   order headsets, mobile devices, accessories, nearby hosts.
// - Each change of what is listed raises the revision by one; a snapshot
//   carries the revision it was read at.
// - Observers get every change of the listed devices, in revision order, on
//   the thread that applied the event, after the change is visible to
//   look-ups and outside the table's lock: an observer may read the store and
//   cancel any token, but must not apply events or wait for a thread that
//   does. A cancelled observer gets nothing more, unless its delivery had
//   already started on another thread.
// - Signal-only changes (only smoothedRSSI, rssiFloor, rssiCeiling and
//   distance moved: nothing the tray, the card or the battery alerts show)
//   update the record at once but are published at most once per
//   signalInterval and device, marked signalOnly; the ones in between are
//   folded into the next change published for the device. So each published
//   change's previous record is the current record of the last change
//   published for that device.
// - Thread-safe: events come from the feeds' threads, look-ups from any.
//
//   auto store = std::make_shared<LiveDevicesStore>();
//   auto token = store->observe([](const LiveDeviceChange& change) { show(change); });
//   store->apply(event);

#include "WexCore/Feeds/DeviceFeedEvent.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "platform/dispatch/Clock.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace WexCore {

// One change of the listed devices.
struct LiveDeviceChange {
    enum class Kind { found, changed, lost };

    Kind kind = Kind::found;
    // changed and lost: the record before (for changed, the one last published).
    std::optional<WexFoundation::Device> previous{};
    // found and changed: the record now listed.
    std::optional<WexFoundation::Device> current{};
    // The feed whose record is listed (for lost, the last one).
    DeviceFeedKind feed = DeviceFeedKind::headset;
    std::uint64_t revision = 0;
    // Only the signal moved (see LiveDevicesStore): views that show no signal skip it.
    bool signalOnly = false;

    // The device the change is about: current, else previous.
    const WexFoundation::Device& device() const { return current ? *current : *previous; }

    friend bool operator==(const LiveDeviceChange&, const LiveDeviceChange&) = default;
};

// A listed device and the feed whose record it is.
struct LiveDevice {
    DeviceFeedKind feed = DeviceFeedKind::headset;
    WexFoundation::Device device;

    friend bool operator==(const LiveDevice&, const LiveDevice&) = default;
};

// True when a and b differ at most in the signal fields (smoothedRSSI,
// rssiFloor, rssiCeiling, distance).
bool differsOnlyInSignal(const WexFoundation::Device& a, const WexFoundation::Device& b);

class LiveDevicesStore {
public:
    using Observer = std::function<void(const LiveDeviceChange&)>;

    struct Options {
        // Reads the time of signal-only changes; the steady clock when null. Copied.
        platform::dispatch::Clock* clock = nullptr;
        // At most one signal-only change per device is published in this time.
        std::chrono::milliseconds signalInterval{1000};
    };

    // What apply() did with an event.
    enum class Applied {
        // Nothing listed changed (a repeat, or the record of a feed that is not listed).
        unchanged,
        // The change was published to the observers.
        published,
        // A signal-only change, kept and not published (see above).
        coalesced,
    };

    struct Snapshot {
        std::uint64_t revision = 0;
        // In identifier order.
        std::vector<LiveDevice> devices;
    };

    LiveDevicesStore();
    explicit LiveDevicesStore(Options options);
    LiveDevicesStore(const LiveDevicesStore&) = delete;
    LiveDevicesStore& operator=(const LiveDevicesStore&) = delete;

    // Any thread; events of one feed in the order that feed sent them.
    Applied apply(const DeviceFeedEvent& event);

    [[nodiscard]] WexBase::Cancellable observe(Observer observer) const;

    std::uint64_t revision() const;
    Snapshot snapshot() const;
    // The listed devices, in identifier order.
    std::vector<WexFoundation::Device> allDevices() const;
    // Every feed's record, ordered by feed and then identifier.
    std::vector<FeedDevice> feedDevices() const;
    std::optional<WexFoundation::Device> device(const std::string& identifier) const;
    bool contains(const std::string& identifier) const;

private:
    struct Entry {
        // The feeds' records, in the feeds' order.
        std::map<DeviceFeedKind, WexFoundation::Device> byFeed;
        // What the observers last got for it.
        WexFoundation::Device published;
        platform::dispatch::Clock::TimePoint publishedAt{};
    };

    std::optional<LiveDeviceChange> change(const DeviceFeedEvent& event, Applied& applied) WEX_REQUIRES(lock_);

    const platform::dispatch::Clock clock_;
    const std::chrono::milliseconds signalInterval_;
    // Held while an event is applied and its change delivered, so that
    // observers get the changes in revision order.
    WexBase::UnfairLock applying_;
    mutable WexBase::UnfairLock lock_;
    std::map<std::string, Entry> devices_ WEX_GUARDED_BY(lock_);
    std::uint64_t revision_ WEX_GUARDED_BY(lock_) = 0;
    const WexFoundation::Subject<LiveDeviceChange> changes_;
};

} // namespace WexCore
