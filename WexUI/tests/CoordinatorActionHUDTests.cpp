// The helper's coordinator hands each live device change to its action HUD:
// a headset's connection, applied to the live devices store the feeds fill,
// reaches the HUD's presenter on the main queue with the device's name.

#include "WexUI/Coordinator/WexServicesCoordinator.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"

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
    (void)coordinator.liveDevices()->apply({.feed = DeviceFeedKind::headset, .event = DeviceEventKind::found, .devices = {headset}});
    (void)coordinator.liveDevices()->apply(
        {.feed = DeviceFeedKind::headset, .event = DeviceEventKind::changed, .devices = {headset, connected}});

    const auto shown = presenter->shown.waitFor(1);
    ASSERT_EQ(shown.size(), 1u) << "the connection reached no HUD";
    EXPECT_EQ(shown.front().event, WexCore::ActionHUDTriggerEvent::bluetoothConnected);
    EXPECT_EQ(shown.front().title, "Ann's ZorPods");
    EXPECT_EQ(shown.front().subtitle, "Bluetooth device connected");
    EXPECT_TRUE(feeds.stop());
}

} // namespace
} // namespace WexUI
