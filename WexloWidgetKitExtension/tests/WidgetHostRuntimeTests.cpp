// The widget host's runtime as main() builds it, over a temporary home on a
// private session bus where a fake helper holds the helper's name. The
// widgets' timelines and intents are made by the intents layer, not by the
// runtime, and reach the instances it installs (the service provider, the
// headset widget's inbox and display store, the playback-state override
// store): each runs here through them while the runtime lives, and none is
// left installed once it ends.

#include "WexloWidgetKitExtension/Host/WidgetHostRuntime.hpp"
#include "WexloWidgetKitExtension/Intents/SendNowPlayingCommandAppIntent.hpp"
#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"
#include "WexloWidgetKitExtension/Stores/NowPlayingPlaybackStateOverrideStore.hpp"
#include "WexloWidgetKitExtension/Stores/ZorPodsWidgetDeviceInbox.hpp"
#include "WexloWidgetKitExtension/Timelines/ZorPodsWidgetKitTimelineProvider.hpp"

#include "WexUI/TestSupport/FakeHelper.hpp"
#include "WexUI/Widgets/ZorPodsWidgetDisplayStore.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

using namespace WexloWidgetKitExtension;

namespace WidgetHostRuntimeTesting {

WexFoundation::Device connectedHeadset() {
    WexFoundation::Device device;
    device.kind = WexFoundation::DeviceKind::headset;
    device.id = "runtime-headset";
    device.name = "Kim's Pods";
    device.address = {0x00, 0x1a, 0x7d, 0xda, 0x71, 0x13};
    device.isConnectedToHost = true;
    device.batteries = {WexFoundation::Battery(WexFoundation::Battery::Position::leftBud, 0.8, false)};
    return device;
}

WexNowPlaying::NowPlayingInfo playingTrack() {
    WexNowPlaying::NowPlayingInfo info;
    info.id = "song";
    info.title = "Song";
    info.playback.state = 1;
    return info;
}

// Whether any of the instances the widgets reach is installed.
bool anyInstalled() {
    return AppIntentsServiceConsumer::installedProvider().installed() || ZorPodsWidgetDeviceInbox::sharedInstance().installed() ||
           WexUI::ZorPodsWidgetDisplayStore::sharedInstance().installed() ||
           NowPlayingPlaybackStateOverrideStore::sharedInstance().installed();
}

class WidgetHostRuntimeTest : public ::testing::Test {
protected:
    WidgetHostRuntimeTest() {
        environment.set("WEXLO_HOME", (folder.path() / "home").string());
        helper->serve(platform::xpc::BusServiceAddress::machService(WexFoundation::kHelperAppBundleID()));
    }
    ~WidgetHostRuntimeTest() override {
        runtime.reset();
        helper->stopServing();
        EXPECT_TRUE(bus.stop());
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    WexTesting::PrivateSessionBus bus{folder.path(), ""};
    std::shared_ptr<WexUI::FakeHelper> helper = std::make_shared<WexUI::FakeHelper>();
    std::optional<WidgetHostRuntime> runtime;
};

TEST_F(WidgetHostRuntimeTest, TimelinesAndIntentsRunOnTheRuntimesInstancesAndNoneOutlivesIt) {
    ASSERT_FALSE(anyInstalled()) << "nothing is installed before the runtime";
    helper->setWidgetEntry(WexUI::ZorPodsWidgetEntryV2{WexBase::Date::now(), WexUI::DeviceViewModel(connectedHeadset()),
                                                       nullptr, false, std::nullopt});
    runtime.emplace();

    // The headset widget's timeline asks the helper through the runtime's
    // provider, looks in its inbox and records the headset in its display store.
    const ZorPodsWidgetKitTimelineProvider timelines;
    const auto timeline = timelines.timeline({}, WidgetFamily::systemMedium);
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_EQ(timeline.entries.at(0).entry.viewModel.device().name, "Kim's Pods");
    EXPECT_FALSE(timeline.entries.at(0).entry.isPlaceholder);
    // The placeholder never asks the helper: it shows the last displayed headset.
    const auto placeholder = timelines.placeholder(WidgetFamily::systemSmall);
    EXPECT_EQ(placeholder.entry.viewModel.device().name, "Kim's Pods");
    EXPECT_TRUE(placeholder.entry.isPlaceholder);

    // The Now Playing button's intent sets the paused override in the
    // runtime's store, then sends the command through its provider.
    SendNowPlayingCommandAppIntent(NowPlayingCommandAppEntity(WexNowPlaying::NowPlayingCommand::pause()), playingTrack())
        .perform();
    const auto overrides = NowPlayingPlaybackStateOverrideStore::sharedInstance().installed();
    ASSERT_NE(overrides, nullptr);
    ASSERT_TRUE(overrides->currentOverride());
    EXPECT_EQ(overrides->currentOverride()->state, 2);
    const auto calls = helper->calls().waitUntil([](const std::vector<std::string>& made) {
        return std::find(made.begin(), made.end(), "nowPlayingSendCommand") != made.end();
    });
    EXPECT_NE(std::find(calls.begin(), calls.end(), "nowPlayingSendCommand"), calls.end()) << "the command reached the helper";

    runtime.reset();
    EXPECT_FALSE(anyInstalled()) << "the runtime takes down every instance it installed";
}

} // namespace WidgetHostRuntimeTesting
