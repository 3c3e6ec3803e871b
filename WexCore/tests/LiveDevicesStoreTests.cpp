// The live devices store: event sequences as a table (what is listed and
// which changes the observers get), the signal-only changes held back and
// folded in, revisions and observer tokens, and feeds applying from several
// threads at once.

#include "WexCore/Feeds/LiveDevicesStore.hpp"

#include "platform/dispatch/Clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace WexCore {
namespace {

using WexFoundation::Battery;
using WexFoundation::Device;
using Kind = LiveDeviceChange::Kind;
using namespace std::chrono_literals;

Device device(std::string id, std::string name = "", std::int64_t rssi = 0, double level = -1) {
    Device made;
    made.id = std::move(id);
    if (!name.empty()) made.name = std::move(name);
    made.smoothedRSSI = rssi;
    if (level >= 0) made.batteries = {Battery(Battery::Position::main, level, false)};
    return made;
}

DeviceFeedEvent found(DeviceFeedKind feed, Device d) { return {.feed = feed, .event = DeviceEventKind::found, .devices = {std::move(d)}}; }
DeviceFeedEvent changed(DeviceFeedKind feed, Device d) {
    return {.feed = feed, .event = DeviceEventKind::changed, .devices = {d, d}};
}
DeviceFeedEvent lost(DeviceFeedKind feed, Device d) { return {.feed = feed, .event = DeviceEventKind::lost, .devices = {std::move(d)}}; }

// "found A=name r1", "changed A=old>new r2 signal", "lost A=name r3".
std::string describe(const LiveDeviceChange& change) {
    const auto named = [](const std::optional<Device>& d) { return d ? d->id + "=" + d->name.value_or("") : std::string("-"); };
    std::string text;
    switch (change.kind) {
    case Kind::found: text = "found " + named(change.current); break;
    case Kind::changed: text = "changed " + named(change.previous) + ">" + change.current->name.value_or(""); break;
    case Kind::lost: text = "lost " + named(change.previous); break;
    }
    text += " " + std::string(name(change.feed)) + " r" + std::to_string(change.revision);
    if (change.signalOnly) text += " signal";
    return text;
}

std::vector<std::string> listed(const LiveDevicesStore& store) {
    std::vector<std::string> names;
    for (const auto& entry : store.snapshot().devices) {
        names.push_back(std::string(name(entry.feed)) + ":" + entry.device.id + "=" + entry.device.name.value_or(""));
    }
    return names;
}

struct Recorder {
    std::vector<std::string> changes;
    WexBase::Cancellable token;
    explicit Recorder(const LiveDevicesStore& store)
        : token(store.observe([this](const LiveDeviceChange& change) { changes.push_back(describe(change)); })) {}
};

TEST(LiveDevicesStore, AppliesEachEventSequenceOnceAndPublishesTheListedDevicesChanges) {
    const auto headset = DeviceFeedKind::headset;
    const auto mobile = DeviceFeedKind::mobile;
    const auto accessory = DeviceFeedKind::accessory;
    struct Case {
        const char* name;
        std::vector<DeviceFeedEvent> events;
        std::vector<std::string> changes;
        std::vector<std::string> listed;
    };
    const std::vector<Case> cases = {
        {"found, listed in identifier order",
         {found(headset, device("B", "b")), found(accessory, device("A", "a"))},
         {"found B=b headset r1", "found A=a accessory r2"},
         {"accessory:A=a", "headset:B=b"}},
        {"a change replaces the record, the newest wins",
         {found(headset, device("A", "old")), changed(headset, device("A", "new")), changed(headset, device("A", "newer"))},
         {"found A=old headset r1", "changed A=old>new headset r2", "changed A=new>newer headset r3"},
         {"headset:A=newer"}},
        {"a repeated record changes nothing",
         {found(headset, device("A", "a", 0, 0.5)), changed(headset, device("A", "a", 0, 0.5)),
          found(headset, device("A", "a", 0, 0.5))},
         {"found A=a headset r1"},
         {"headset:A=a"}},
        {"a changed event for an unknown device finds it",
         {changed(mobile, device("P", "phone"))},
         {"found P=phone mobile r1"},
         {"mobile:P=phone"}},
        {"lost goes, with the last record",
         {found(headset, device("A", "a")), lost(headset, device("A"))},
         {"found A=a headset r1", "lost A=a headset r2"},
         {}},
        {"lost without found, or of another feed, changes nothing",
         {lost(headset, device("A")), found(headset, device("A", "a")), lost(mobile, device("A"))},
         {"found A=a headset r1"},
         {"headset:A=a"}},
        {"two feeds: listed once, the headset feed's record first, until both lose it",
         {found(accessory, device("A", "accessory")), found(headset, device("A", "headset")),
          changed(accessory, device("A", "accessory 2")), lost(headset, device("A")), lost(accessory, device("A"))},
         {"found A=accessory accessory r1", "changed A=accessory>headset headset r2",
          "changed A=headset>accessory 2 accessory r3", "lost A=accessory 2 accessory r4"},
         {}},
        {"a battery change beside a signal move is a full change",
         {found(headset, device("A", "a", -60, 0.5)), changed(headset, device("A", "a", -50, 0.4))},
         {"found A=a headset r1", "changed A=a>a headset r2"},
         {"headset:A=a"}},
        {"an event without a device is ignored",
         {DeviceFeedEvent{.feed = headset, .event = DeviceEventKind::found}},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::dispatch::ManualClock clock;
        LiveDevicesStore store({.clock = &clock});
        Recorder recorder(store);
        for (const auto& event : c.events) (void)store.apply(event);
        EXPECT_EQ(recorder.changes, c.changes);
        EXPECT_EQ(listed(store), c.listed);
        EXPECT_EQ(store.revision(), c.changes.size());
    }
}

TEST(LiveDevicesStore, SignalOnlyChangesAreHeldWithinTheIntervalAndFoldedIntoTheNextChange) {
    platform::dispatch::ManualClock clock;
    LiveDevicesStore store({.clock = &clock, .signalInterval = 1000ms});
    std::vector<LiveDeviceChange> changes;
    const auto token = store.observe([&](const LiveDeviceChange& change) { changes.push_back(change); });
    const auto headset = DeviceFeedKind::headset;
    using Applied = LiveDevicesStore::Applied;

    EXPECT_EQ(store.apply(found(headset, device("A", "a", -60, 0.5))), Applied::published);
    // Within the interval of the found: held, but look-ups see it at once.
    EXPECT_EQ(store.apply(changed(headset, device("A", "a", -55, 0.5))), Applied::coalesced);
    EXPECT_EQ(store.device("A")->smoothedRSSI, -55);
    EXPECT_EQ(store.revision(), 2u);
    clock.advance(400ms);
    EXPECT_EQ(store.apply(changed(headset, device("A", "a", -50, 0.5))), Applied::coalesced);
    ASSERT_EQ(changes.size(), 1u);

    // Past the interval: one signal-only change, from what observers last got.
    clock.advance(600ms);
    EXPECT_EQ(store.apply(changed(headset, device("A", "a", -45, 0.5))), Applied::published);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[1].signalOnly);
    EXPECT_EQ(changes[1].previous->smoothedRSSI, -60);
    EXPECT_EQ(changes[1].current->smoothedRSSI, -45);
    EXPECT_EQ(changes[1].revision, 4u);

    // Held again, then a battery change carries the held signal with it.
    EXPECT_EQ(store.apply(changed(headset, device("A", "a", -40, 0.5))), Applied::coalesced);
    EXPECT_EQ(store.apply(changed(headset, device("A", "a", -40, 0.3))), Applied::published);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_FALSE(changes[2].signalOnly);
    EXPECT_EQ(changes[2].previous->smoothedRSSI, -45);
    EXPECT_EQ(changes[2].current->smoothedRSSI, -40);
    EXPECT_DOUBLE_EQ(changes[2].current->batteries.at(0).level(), 0.3);

    // A signal moved and moved back before it was published changes nothing.
    EXPECT_EQ(store.apply(changed(headset, device("A", "a", -70, 0.3))), Applied::coalesced);
    EXPECT_EQ(store.apply(changed(headset, device("A", "a", -40, 0.3))), Applied::unchanged);
    // Each device has its own interval.
    EXPECT_EQ(store.apply(found(headset, device("B", "b", -60))), Applied::published);
    clock.advance(1000ms);
    EXPECT_EQ(store.apply(changed(headset, device("B", "b", -61))), Applied::published);
    EXPECT_EQ(store.apply(changed(headset, device("A", "a", -41, 0.3))), Applied::published);
    EXPECT_EQ(changes.size(), 6u);
    // The lost record is the newest, held signal included.
    EXPECT_EQ(store.apply(changed(headset, device("A", "a", -42, 0.3))), Applied::coalesced);
    EXPECT_EQ(store.apply(lost(headset, device("A"))), Applied::published);
    EXPECT_EQ(changes.back().kind, Kind::lost);
    EXPECT_EQ(changes.back().previous->smoothedRSSI, -42);
}

TEST(LiveDevicesStore, SignalOnlyIsTheSignalFieldsAlone) {
    const auto base = device("A", "a", -60, 0.5);
    struct Case {
        const char* name;
        std::function<void(Device&)> edit;
        bool signalOnly;
    };
    const std::vector<Case> cases = {
        {"smoothed RSSI", [](Device& d) { d.smoothedRSSI = -10; }, true},
        {"floor and ceiling", [](Device& d) { d.rssiFloor = -70; d.rssiCeiling = -40; }, true},
        {"distance", [](Device& d) { d.distance = WexFoundation::Distance::immediate; }, true},
        {"battery", [](Device& d) { d.batteries.at(0) = Battery(Battery::Position::main, 0.4, false); }, false},
        {"name", [](Device& d) { d.name = "b"; }, false},
        {"connection", [](Device& d) { d.isConnectedToHost = true; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto edited = base;
        c.edit(edited);
        EXPECT_EQ(differsOnlyInSignal(base, edited), c.signalOnly);
    }
}

TEST(LiveDevicesStore, ObserverTokensEndTheirDeliveriesAndSnapshotsCarryTheirRevision) {
    LiveDevicesStore store;
    Recorder first(store);
    std::vector<std::string> second;
    WexBase::Cancellable secondToken;
    // An observer that reads the store sees the change already applied, and may cancel itself.
    secondToken = store.observe([&](const LiveDeviceChange& change) {
        const auto snapshot = store.snapshot();
        second.push_back(describe(change) + " seen r" + std::to_string(snapshot.revision) + " n" +
                         std::to_string(snapshot.devices.size()));
        secondToken.cancel();
    });
    (void)store.apply(found(DeviceFeedKind::headset, device("A", "a")));
    (void)store.apply(found(DeviceFeedKind::headset, device("B", "b")));
    EXPECT_EQ(second, (std::vector<std::string>{"found A=a headset r1 seen r1 n1"}));
    first.token.cancel();
    (void)store.apply(lost(DeviceFeedKind::headset, device("A")));
    EXPECT_EQ(first.changes, (std::vector<std::string>{"found A=a headset r1", "found B=b headset r2"}));
    const auto snapshot = store.snapshot();
    EXPECT_EQ(snapshot.revision, 3u);
    ASSERT_EQ(snapshot.devices.size(), 1u);
    EXPECT_EQ(snapshot.devices[0].device.id, "B");
}

TEST(LiveDevicesStore, FeedsApplyingFromSeveralThreadsGiveEachObserverOneOrderedChainPerDevice) {
    LiveDevicesStore store({.signalInterval = 0ms});
    std::mutex mutex;
    std::uint64_t lastRevision = 0;
    bool ordered = true;
    bool chained = true;
    std::map<std::string, Device> seen;
    const auto token = store.observe([&](const LiveDeviceChange& change) {
        std::lock_guard guard(mutex);
        ordered = ordered && change.revision == lastRevision + 1;
        lastRevision = change.revision;
        const auto& id = change.device().id;
        if (change.kind == Kind::found) {
            chained = chained && !seen.contains(id);
            seen[id] = *change.current;
        } else {
            chained = chained && seen.contains(id) && seen[id] == *change.previous;
            if (change.kind == Kind::lost) seen.erase(id); else seen[id] = *change.current;
        }
    });
    constexpr int kRounds = 300;
    std::vector<std::jthread> feeds;
    const std::vector<DeviceFeedKind> kinds = {DeviceFeedKind::headset, DeviceFeedKind::mobile, DeviceFeedKind::accessory};
    for (const auto feed : kinds) {
        feeds.emplace_back([&store, feed] {
            for (int round = 0; round < kRounds; ++round) {
                // Each feed its own device and one shared by all three.
                const auto own = std::string(name(feed));
                (void)store.apply(found(feed, device(own, own, -round, round / double(kRounds))));
                (void)store.apply(changed(feed, device("shared", own, -round, round / double(kRounds))));
                if (round % 7 == 0) (void)store.apply(lost(feed, device("shared")));
                if (round % 11 == 0) (void)store.apply(lost(feed, device(own)));
            }
        });
    }
    feeds.clear();
    std::lock_guard guard(mutex);
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(chained);
    EXPECT_EQ(lastRevision, store.revision());
    // What the observer was told is what the store lists.
    std::vector<Device> told;
    for (const auto& [id, d] : seen) told.push_back(d);
    EXPECT_EQ(told, store.allDevices());
}

} // namespace
} // namespace WexCore
