#include "now-playing/bridge/NowPlayingController.hpp"

#include "platform/mediaremote/InMemoryMediaRemote.hpp"
#include "platform/mediaremote/MprisMediaRemote.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace WexNowPlaying {
namespace {

namespace mr = platform::mediaremote;

TEST(NowPlayingControllerSupport, FollowsTheFunctionsTheLayerHas) {
    struct Case {
        std::optional<std::string> missing;
        bool supported;
        bool music;
    };
    const Case cases[] = {
        {std::nullopt, true, true},
        {"MRMediaRemoteGetAvailableOrigins", false, true},
        {"MRMediaRemoteSendCommandToPlayer", false, true},
        {"MRMediaRemoteSetShuffleMode", false, true}, // tested for though never called
        {"MRContentItemGetIsLiked", true, true},      // tested before each use instead
        {"MRNowPlayingClientEqualToClient", true, true},
        {"MRSystemAppPlaybackQueueSetRadioStationIDType", true, false},
        {"MRMediaRemoteSetSystemAppPlaybackQueue", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing.value_or("none missing"));
        auto remote = std::make_shared<mr::InMemoryMediaRemote>();
        if (c.missing) remote->removeFunction(*c.missing);
        NowPlayingController controller({.mediaRemote = remote});
        EXPECT_EQ(controller.isSupported(), c.supported);
        EXPECT_EQ(controller.isDovezMusicSupported(), c.music);
        // The answer is kept: a function that goes later does not change it.
        remote->removeFunction("MRMediaRemoteGetActiveOrigin");
        remote->removeFunction("MRSystemAppPlaybackQueueCreate");
        EXPECT_EQ(controller.isSupported(), c.supported);
        EXPECT_EQ(controller.isDovezMusicSupported(), c.music);
    }
}

TEST(NowPlayingControllerSupport, OnMprisOnlyTheMusicQueueIsMissing) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    NowPlayingController controller({.mediaRemote = std::make_shared<mr::MprisMediaRemote>()});
    EXPECT_TRUE(controller.isSupported());
    EXPECT_FALSE(controller.isDovezMusicSupported());
}

} // namespace
} // namespace WexNowPlaying
