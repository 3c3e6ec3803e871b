// The playback state observer on the center's local container: asynchronous
// first value, absent without info, one announcement per container value.

#include "now-playing/center/NowPlayingPlaybackStateObserver.hpp"
#include "now-playing/center/tests/NowPlayingCenterTestSupport.hpp"

using namespace WexNowPlayingTesting;

namespace {

using State = NowPlayingPlaybackStateObserver::State;

Value::Dictionary playingItem(const std::string& id, double elapsed) {
    return adding(adding(itemInfo(id, "Song " + id), kNowPlayingInfoInjectedPlaybackStateKey, 1),
                  "kMRMediaRemoteNowPlayingInfoElapsedTime", elapsed);
}

TEST_F(NowPlayingCenterTest, TheObserverFollowsTheLocalPlaybackDataAndItsFirstValueComesLater) {
    center(false);
    // No local container yet: absent, also once delivered.
    std::optional<NowPlayingPlaybackStateObserver> empty;
    main_.sync([&] { empty.emplace(*center_); });
    main_.sync([] {});
    EXPECT_EQ(empty->currentState(), State());

    push(localOrigin(), playingItem("a", 12), processData(10));
    const auto stored = center_->localContainer()->nowPlayingInfo->playback;
    ASSERT_EQ(stored.state, MRPlaybackState{1});
    std::optional<NowPlayingPlaybackStateObserver> observer;
    main_.sync([&] {
        observer.emplace(*center_);
        EXPECT_EQ(observer->currentState(), State()) << "the first value comes on a later main-queue turn";
    });
    main_.sync([] {});
    EXPECT_EQ(observer->currentState(), State(stored));

    // Every container value is announced, also one whose playback data stays equal.
    WexTesting::Inbox<State> announced;
    auto token = observer->currentStatePublisher().sink([&](const State& state) { announced.push(state); });
    auto renamed = processData(10);
    renamed.name = "Player renamed";
    push(localOrigin(), playingItem("a", 12), renamed);
    ASSERT_EQ(center_->localContainer()->process->name, "Player renamed");
    EXPECT_EQ(announced.waitFor(2, 0ms), (std::vector<State>{State(stored), State(stored)}));

    // Info removed: absent again.
    push(localOrigin(), std::nullopt, renamed);
    EXPECT_EQ(observer->currentState(), State());
    EXPECT_EQ(announced.values().size(), 3U);

    // Released: later changes reach no one, and nothing writes into it.
    token.cancel();
    observer.reset();
    push(localOrigin(), playingItem("b", 3), renamed);
    EXPECT_TRUE(empty->currentState());
}

} // namespace
