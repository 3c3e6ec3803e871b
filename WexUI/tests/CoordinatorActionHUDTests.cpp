// The helper's coordinator hands each live device change to its action HUD:
// a headset's connection, applied to the live devices store the feeds fill,
// reaches the HUD's presenter on the main queue with the device's name;
// another computer's headset connecting there does not.

#include "WexUI/Coordinator/WexServicesCoordinator.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

namespace WexUI {
namespace {

using namespace std::chrono_literals;
using WexCore::DeviceEventKind;
using WexCore::DeviceFeedEvent;
using WexCore::DeviceFeedKind;

class InboxActionHUD final : public ActionHUDPresenter {
public:
    void show(const ActionHUDContent& content) override { shown.push(content); }
    void hide() override {}
    WexTesting::Inbox<ActionHUDContent> shown;
};

// Connects and disconnects a headset once per case, with the events the
// Action HUD pane left ticked: only a ticked event shows.
TEST(CoordinatorActionHUD, AConnectionShowsOnlyWhileItsEventIsTicked) {
    using WexCore::ActionHUDTriggerEvent;
    const auto presenter = std::make_shared<InboxActionHUD>();
    WexCore::ProcessStores stores;
    WexCore::DeviceFeedsHost feeds(stores, {.replay = WexCore::DeviceFeedsHost::Replay{.lines = {}, .name = "nothing"}});
    WexServicesCoordinator coordinator(stores, feeds, {.hudPresenter = presenter});
    WexFoundation::Device headset{.kind = WexFoundation::DeviceKind::headset, .id = "A2", .marketingName = "ZorPods",
                                  .name = "Bo's ZorPods", .isPaired = true};
    auto connected = headset;
    connected.isConnectedToHost = true;
    (void)coordinator.liveDevices()->apply({.feed = DeviceFeedKind::headset, .event = DeviceEventKind::found, .devices = {headset}});

    const struct {
        const char* name;
        std::vector<ActionHUDTriggerEvent> unticked;
        std::vector<ActionHUDTriggerEvent> shown;
    } cases[] = {
        {"both ticked", {}, {ActionHUDTriggerEvent::bluetoothConnected, ActionHUDTriggerEvent::bluetoothDisconnected}},
        {"connect unticked", {ActionHUDTriggerEvent::bluetoothConnected}, {ActionHUDTriggerEvent::bluetoothDisconnected}},
        {"disconnect unticked", {ActionHUDTriggerEvent::bluetoothDisconnected}, {ActionHUDTriggerEvent::bluetoothConnected}},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stores.preferences->disabledActionHUDTriggerEvents().setWrappedValue(c.unticked);
        (void)coordinator.liveDevices()->apply(
            {.feed = DeviceFeedKind::headset, .event = DeviceEventKind::changed, .devices = {headset, connected}});
        (void)coordinator.liveDevices()->apply(
            {.feed = DeviceFeedKind::headset, .event = DeviceEventKind::changed, .devices = {connected, headset}});
        // A marker the HUD always shows: everything before it has been decided.
        EXPECT_TRUE(coordinator.actionHUD()->show(ActionHUDTriggerEvent::shortcutInvocation, {.text = c.name}));
        const auto shown = presenter->shown.waitFor(seen + c.shown.size() + 1);
        ASSERT_EQ(shown.size(), seen + c.shown.size() + 1);
        std::vector<ActionHUDTriggerEvent> events;
        for (std::size_t index = seen; index + 1 < shown.size(); ++index) events.push_back(shown[index].event);
        EXPECT_EQ(events, c.shown);
        EXPECT_EQ(shown.back().event, ActionHUDTriggerEvent::shortcutInvocation);
        seen = shown.size();
    }
    EXPECT_TRUE(feeds.stop());
}

TEST(CoordinatorActionHUD, AHeadsetConnectingReachesTheActionHUD) {
    const auto presenter = std::make_shared<InboxActionHUD>();
    // An empty replay: no adapter, nothing served (the feeds are not started).
    WexCore::ProcessStores stores;
    WexCore::DeviceFeedsHost feeds(stores, {.replay = WexCore::DeviceFeedsHost::Replay{.lines = {}, .name = "nothing"}});
    WexServicesCoordinator coordinator(stores, feeds, {.hudPresenter = presenter});
    ASSERT_NE(coordinator.actionHUD(), nullptr);

    WexFoundation::Device headset{.kind = WexFoundation::DeviceKind::headset, .id = "A1", .marketingName = "ZorPods",
                                  .name = "Ann's ZorPods", .isPaired = true};
    auto connected = headset;
    connected.isConnectedToHost = true;
    auto theirs = headset;
    theirs.id = "C3";
    theirs.name = "Kim's ZorPods";
    theirs.source = WexFoundation::DeviceSource::nearbyHost("OTHER-HOST");
    auto theirsConnected = theirs;
    theirsConnected.isConnectedToHost = true;
    (void)coordinator.liveDevices()->apply({.feed = DeviceFeedKind::nearbyHost, .event = DeviceEventKind::found, .devices = {theirs}});
    (void)coordinator.liveDevices()->apply(
        {.feed = DeviceFeedKind::nearbyHost, .event = DeviceEventKind::changed, .devices = {theirs, theirsConnected}});
    (void)coordinator.liveDevices()->apply({.feed = DeviceFeedKind::headset, .event = DeviceEventKind::found, .devices = {headset}});
    (void)coordinator.liveDevices()->apply(
        {.feed = DeviceFeedKind::headset, .event = DeviceEventKind::changed, .devices = {headset, connected}});

    // The first shown is this computer's headset: the other one raised nothing.
    const auto shown = presenter->shown.waitFor(1);
    ASSERT_EQ(shown.size(), 1u) << "the connection reached no HUD";
    EXPECT_EQ(shown.front().event, WexCore::ActionHUDTriggerEvent::bluetoothConnected);
    EXPECT_EQ(shown.front().title, "Ann's ZorPods");
    EXPECT_EQ(shown.front().subtitle, "Bluetooth device connected");
    EXPECT_TRUE(feeds.stop());
}

} // namespace
} // namespace WexUI
