// The coordinator's look-ups as tables: the live device set that the feeds'
// events fill, the nearest and the favourite headset, and the automation
// service's runs.

#include "WexUI/Coordinator/AutomationService.hpp"
#include "WexUI/Coordinator/HeadsetResolution.hpp"
#include "WexUI/Coordinator/HelperDeviceActions.hpp"
#include "WexUI/Coordinator/HelperZorPodsWidgetEntry.hpp"
#include "WexUI/Coordinator/WexDeviceFeed.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace WexUI {
namespace CoordinatorLookupTesting {

using WexCore::DeviceEventKind;
using WexCore::DeviceFeedEvent;
using WexCore::DeviceFeedKind;
using WexFoundation::Device;
using WexFoundation::DeviceKind;

// An empty name leaves the device's name unset instead of storing an empty string. The default
// signal of 0 counts as no reading when the nearest headset is chosen.
Device device(std::string id, DeviceKind kind = DeviceKind::headset, std::int64_t rssi = 0, WexBase::Data address = {},
              std::string name = "") {
    Device device;
    device.id = std::move(id);
    device.kind = kind;
    device.smoothedRSSI = rssi;
    device.address = std::move(address);
    if (!name.empty()) device.name = std::move(name);
    return device;
}

// The event carries a single device, for a change as well: the new record.
DeviceFeedEvent event(DeviceFeedKind feed, DeviceEventKind kind, Device device) {
    return DeviceFeedEvent{.feed = feed, .event = kind, .devices = {std::move(device)}};
}

// Gives "A" for a device without a name and "A=new" for one with it, so one list can check the
// order, the identity and which record is held.
std::vector<std::string> identifiers(const std::vector<Device>& devices) {
    std::vector<std::string> ids;
    for (const auto& device : devices) ids.push_back(device.id + (device.name ? "=" + *device.name : ""));
    return ids;
}

// The same six bytes that the address look-ups below write as text, 00:11:22:33:44:55.
const WexBase::Data kAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

TEST(WexDeviceFeed, KeepsEachLiveDeviceOnceUntilEveryFeedHasLostIt) {
    struct Case {
        const char* name;
        std::vector<DeviceFeedEvent> events;
        std::vector<std::string> all;
    };
    const auto headset = DeviceFeedKind::headset;
    const auto accessory = DeviceFeedKind::accessory;
    // Each list is what remains after the last event. B found before A still gives A, B. In the
    // two-feed case the headset feed loses A while the accessory feed still holds it, so A stays,
    // now with the accessory feed's record.
    const std::vector<Case> cases = {
        {"found, in identifier order",
         {event(headset, DeviceEventKind::found, device("B")), event(accessory, DeviceEventKind::found, device("A"))},
         {"A", "B"}},
        {"a change replaces the record",
         {event(headset, DeviceEventKind::found, device("A", DeviceKind::headset, 0, {}, "old")),
          event(headset, DeviceEventKind::changed, device("A", DeviceKind::headset, 0, {}, "new"))},
         {"A=new"}},
        {"lost goes",
         {event(headset, DeviceEventKind::found, device("A")), event(headset, DeviceEventKind::lost, device("A"))},
         {}},
        {"two feeds: once, the headset feed's record first, until both lose it",
         {event(accessory, DeviceEventKind::found, device("A", DeviceKind::accessory, 0, {}, "accessory")),
          event(headset, DeviceEventKind::found, device("A", DeviceKind::headset, 0, {}, "headset")),
          event(headset, DeviceEventKind::lost, device("A"))},
         {"A=accessory"}},
        {"lost without found changes nothing", {event(headset, DeviceEventKind::lost, device("A"))}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case keeps one case's devices out of the next.
        const auto store = std::make_shared<WexCore::LiveDevicesStore>();
        WexDeviceFeed feed(store);
        // The feed was made on an empty store, so what it lists below shows that it follows events
        // applied later.
        for (const auto& e : c.events) (void)store->apply(e);
        EXPECT_EQ(identifiers(feed.allDevices()), c.all);
    }
}

TEST(WexDeviceFeed, LooksDevicesUpByIdentifierAndAddress) {
    const auto store = std::make_shared<WexCore::LiveDevicesStore>();
    WexDeviceFeed feed(store);
    (void)store->apply(event(DeviceFeedKind::headset, DeviceEventKind::found, device("A", DeviceKind::headset, -50, kAddress)));
    (void)store->apply(event(DeviceFeedKind::mobile, DeviceEventKind::found, device("B", DeviceKind::mobile)));

    struct Case {
        const char* name;
        std::optional<Device> found;
        std::optional<std::string> expected;
    };
    // The look-ups run while this table is built, with both devices live, so the loss applied
    // further down does not affect these results. Identifiers are case-sensitive, whereas an
    // address matches with colons or dashes.
    const std::vector<Case> cases = {
        {"identifier", feed.device(std::string("A")), "A"},
        {"identifier of another feed", feed.device(std::string("B")), "B"},
        {"unknown identifier", feed.device(std::string("C")), std::nullopt},
        {"identifier is exact", feed.device(std::string("a")), std::nullopt},
        {"address", feed.device(WexFoundation::WCBluetoothAddress("00:11:22:33:44:55")), "A"},
        {"address with dashes", feed.device(WexFoundation::WCBluetoothAddress("00-11-22-33-44-55")), "A"},
        {"other address", feed.device(WexFoundation::WCBluetoothAddress("00:11:22:33:44:56")), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.found ? std::optional<std::string>(c.found->id) : std::nullopt, c.expected);
    }
    EXPECT_TRUE(feed.isDevicePresent("A"));
    EXPECT_FALSE(feed.isDevicePresent("C"));
    (void)store->apply(event(DeviceFeedKind::headset, DeviceEventKind::lost, device("A")));
    // One lost event has to end both ways of finding the device, by identifier and by address.
    EXPECT_FALSE(feed.isDevicePresent("A"));
    EXPECT_FALSE(feed.device(WexFoundation::WCBluetoothAddress("00:11:22:33:44:55")));
}

TEST(HeadsetResolution, NearestIsTheHeadsetWithTheBestSmoothedSignal) {
    struct Case {
        const char* name;
        std::vector<Device> live;
        std::optional<std::string> nearest;
    };
    // Signals are negative and the one closest to zero wins, so -40 beats -80. A plain maximum
    // would wrongly pick 0, which means no reading: a headset at -90 is chosen over one at 0, and
    // a lone headset at 0 gives no result. On a tie the earlier entry is kept, so the order of the
    // list matters.
    const std::vector<Case> cases = {
        {"none live", {}, std::nullopt},
        {"best signal wins", {device("far", DeviceKind::headset, -80), device("near", DeviceKind::headset, -40)}, "near"},
        {"other kinds never", {device("phone", DeviceKind::mobile, -20), device("H", DeviceKind::headset, -70)}, "H"},
        {"no reading is no signal", {device("classic", DeviceKind::headset, 0), device("H", DeviceKind::headset, -90)}, "H"},
        {"only headsets without a reading", {device("classic", DeviceKind::headset, 0)}, std::nullopt},
        {"tie: the first listed", {device("A", DeviceKind::headset, -60), device("B", DeviceKind::headset, -60)}, "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = nearestHeadset(c.live);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.nearest);
    }
}

TEST(HeadsetResolution, FavoriteIsTheLiveHeadsetTheRecordNames) {
    WexFoundation::DeviceDescription record;
    record.id = "fav";
    record.address = kAddress;
    // Same identifier as the first record but no address, for the case where two missing addresses
    // must not count as a match.
    WexFoundation::DeviceDescription withoutAddress;
    withoutAddress.id = "fav";
    // The identifiers are passed apart from the record, so a headset can also be found under an
    // alternate one.
    const std::set<std::string> ids{"fav", "fav-alias"};

    struct Case {
        const char* name;
        std::vector<Device> live;
        std::optional<WexFoundation::DeviceDescription> favorite;
        std::optional<std::string> expected;
    };
    // Any listed identifier beats an address match, even when the address match comes first in the
    // list: "renamed" precedes "fav" and still loses. The first case has a live "fav" that is in
    // the identifier set, yet without a favourite record nothing is returned.
    const std::vector<Case> cases = {
        {"no favourite", {device("fav")}, std::nullopt, std::nullopt},
        {"by identifier", {device("other"), device("fav")}, record, "fav"},
        {"by alternate identifier", {device("fav-alias")}, record, "fav-alias"},
        {"by address", {device("renamed", DeviceKind::headset, 0, kAddress)}, record, "renamed"},
        {"identifier before address",
         {device("renamed", DeviceKind::headset, 0, kAddress), device("fav")}, record, "fav"},
        {"not a headset", {device("fav", DeviceKind::accessory)}, record, std::nullopt},
        {"no stored address matches no empty address", {device("x", DeviceKind::headset, 0, {})}, withoutAddress,
         std::nullopt},
        {"not live", {device("other")}, record, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = favoriteHeadset(c.live, c.favorite, ids);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.expected);
    }
}

// Records each run on the worker that performs it.
struct RecordingAction final : WexCore::Action {
    // Keeps a reference to the inbox, so the inbox must outlive the action and any run still in
    // progress.
    explicit RecordingAction(WexTesting::Inbox<std::string>& runs) : runs(runs) {}
    // The automation test asks for the action by this exact text.
    std::string identifier() const override { return "ToggleMicInput"; }
    std::string title() const override { return "Toggle Microphone"; }
    void perform(WexCore::ActionContext& context, std::stop_token) override {
        // The trigger is recorded before the run is reported finished, so a reader sees what
        // started the run.
        runs.push(context.trigger());
        context.actionFinished({});
    }
    WexTesting::Inbox<std::string>& runs;
};

TEST(HeadsetResolution, TheHeadsetWidgetShowsThePlayingHeadsetElseTheNearest) {
    const WexBase::Data playing{1, 2, 3, 4, 5, 6};
    const WexBase::Data other{6, 5, 4, 3, 2, 1};
    // Each entry rules out a wrong choice. "route" has no signal reading, so it can be shown only
    // through its address. "mac" has the strongest signal but is no headset. "near" has an empty
    // address, which an empty route would match if the two were simply compared.
    const std::vector<Device> live = {device("far", DeviceKind::headset, -80, other),
                                      device("route", DeviceKind::headset, 0, playing),
                                      device("mac", DeviceKind::mac, -10, WexBase::Data{9, 9, 9, 9, 9, 9}),
                                      device("near", DeviceKind::headset, -40, WexBase::Data{})};
    struct Case {
        const char* name;
        std::vector<Device> live;
        std::optional<WexBase::Data> route;
        std::optional<std::string> shown;
    };
    // The route of nines is the mac's address: it belongs to a live device but not to a headset,
    // so the choice falls back to "near" at -40, ahead of "far" at -80.
    const Case cases[] = {
        {"the output route's headset", live, playing, "route"},
        {"no route: nearest", live, std::nullopt, "near"},
        {"empty route: nearest, never the empty address", live, WexBase::Data{}, "near"},
        {"a route no headset has: nearest", live, WexBase::Data{9, 9, 9, 9, 9, 9}, "near"},
        {"no headsets", {device("mac", DeviceKind::mac, -10)}, playing, std::nullopt},
    };
    // The time is passed in, so the entry's date can be compared exactly.
    const auto now = WexBase::Date::fromUnixTime(1767265170);
    auto bundles = std::make_shared<std::vector<std::string>>();
    HelperZorPodsWidgetSources sources;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The closure holds its own copy of the route, so it does not depend on the loop's
        // element.
        sources.outputRouteAddress = [route = test.route] { return route; };
        const auto entry = helperZorPodsWidgetEntry(test.live, sources, [](const Device& d) { return d.id == "route"; }, now);
        EXPECT_EQ(entry ? std::optional(entry->viewModel.id()) : std::nullopt, test.shown);
        // The case without headsets yields no entry, and the checks below would read an empty
        // optional.
        if (!entry) continue;
        EXPECT_EQ(entry->date, now);
        EXPECT_FALSE(entry->isPlaceholder);
        // Interactive exactly when the classic client knows the headset.
        EXPECT_EQ(entry->isInteractive, std::optional(*test.shown == "route"));
        // No bundle source has been set at this point, so the entry has no artwork.
        EXPECT_EQ(entry->bundle, nullptr);
    }
    // The artwork is asked for the shown headset's model and colour.
    sources.deviceBundle = [bundles](const std::string& model, std::int64_t color) {
        // Records what was asked for and returns no bundle, as the arguments are all this part
        // checks.
        bundles->push_back(model + " " + std::to_string(color));
        return std::shared_ptr<WexCore::ModernDeviceBundle>();
    };
    auto withModel = live;
    // Index 1 is "route", the headset the output route selects below. The others keep no model, so
    // a request for the wrong device would show in the recorded text.
    withModel[1].model = "Device1,8206";
    withModel[1].colorCode = 2;
    sources.outputRouteAddress = [playing] { return std::optional(playing); };
    (void)helperZorPodsWidgetEntry(withModel, sources, [](const Device&) { return true; }, now);
    // Comparing the whole list also proves that the bundle was requested just once.
    EXPECT_EQ(*bundles, std::vector<std::string>{"Device1,8206 2"});
}

TEST(HeadsetResolution, TheHelpersDeviceActionsAnswerTheWidgetEntryFromAWorker) {
    // Turns the callback into a blocking call. The callback writes to a promise on this stack
    // frame, which is sound because get() does not return until the result has been set.
    const auto answer = [](HelperDeviceActions::Options options) {
        std::promise<WexBase::Outcome<std::optional<ZorPodsWidgetEntryV2>>> promise;
        HelperDeviceActions::make(std::move(options))->fetchZorPodsWidgetEntry([&](auto result) { promise.set_value(std::move(result)); });
        return promise.get_future().get();
    };
    const ZorPodsWidgetEntryV2 entry{WexBase::Date::fromUnixTime(1), DeviceViewModel(device("A1")), nullptr, false, true};
    EXPECT_EQ(answer({.zorPodsWidgetEntry = [&] { return std::optional(entry); }}).valueOrThrow(), entry);
    // Having no entry to show is a successful answer with an empty value, not an error.
    EXPECT_EQ(answer({.zorPodsWidgetEntry = [] { return std::optional<ZorPodsWidgetEntryV2>(); }}).valueOrThrow(), std::nullopt);
    // An exception thrown by the source must not escape on the worker. It comes back as a failed
    // error that keeps the exception's text.
    EXPECT_EQ(*answer({.zorPodsWidgetEntry = []() -> std::optional<ZorPodsWidgetEntryV2> {
                  throw std::runtime_error("The feeds have ended");
              }}).error(),
              DeviceActionsDomain::error(DeviceActionsDomain::Code::failed, "The feeds have ended"));
    // With no source given, the error is notOffered, which lets a caller tell a missing ability
    // from one that failed.
    EXPECT_EQ(*answer({}).error(), DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, DeviceActionsService::kNotOffered));
}

TEST(AutomationService, RunsRegisteredActionsAndLogsUnknownOnes) {
    // The log capture starts before the runs, so the line about the unknown action falls within
    // it.
    WexTesting::LogLines log;
    WexTesting::Inbox<std::string> runs;
    const auto registry = std::make_shared<WexCore::ActionRegistry>();
    AutomationService automation(registry, platform::dispatch::DispatchQueue("AutomationTests"));
    const auto action = std::make_shared<RecordingAction>(runs);
    // Registration and both runs share one block on the main queue, and sync returns only once
    // that block has finished.
    platform::dispatch::mainQueue().sync([&] {
        registry->registerAction(action);
        // A known identifier returns the registered action itself. An unknown one returns null and
        // leaves a log line, without throwing.
        EXPECT_EQ(automation.run("ToggleMicInput"), action);
        EXPECT_EQ(automation.run("ShowDesktopWidgets"), nullptr);
    });
    // The action is performed on a worker and may still be running when the block above ends, so
    // the test waits for the record. The trigger it receives is "automation".
    EXPECT_EQ(runs.waitFor(1), std::vector<std::string>{"automation"});
    EXPECT_EQ(log.linesHolding("No action is registered for ShowDesktopWidgets"), 1u);
}

} // namespace CoordinatorLookupTesting
} // namespace WexUI
