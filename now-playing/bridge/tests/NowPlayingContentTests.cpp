/*
 * Tests what the controller presents for one local origin as its player's item and playback state
 * change. Content reaches the controller in two ways: play() scripts a new queue and has the
 * origin refreshed, which asks the layer, while postCarried() posts a notification that already
 * holds the item and state. The tests then compare the updates received, the latest info kept for
 * the origin and the number of calls made to the layer. Since the clock is moved by hand, delayed
 * work needs an advance followed by settle() before a test can claim that nothing happened.
 */
#include "now-playing/bridge/tests/BridgeFixture.hpp"

#include "now-playing/model/NowPlayingCommand.hpp"
#include "now-playing/model/NowPlayingInfo.hpp"

#include <future>
#include <thread>

namespace WexNowPlaying::testing {
namespace {

constexpr std::int32_t kLocal = 1;

struct ContentTest : BridgeFixture {
    // Builds the key under which a process is remembered as seen playing: process id, a bar, then
    // the bundle identifier, for example "4242|org.example.a".
    std::string keyOf(const std::string& client) const { return std::to_string(pid) + "|org.example." + client; }

    // Scripts clients, state and queue before start(), so the first fetch already finds them.
    // State 1 is playing and 2 is paused.
    void startLocal(std::uint32_t state) {
        addOrigin(kLocal, true);
        remote->setClients(kLocal, {client("a")});
        remote->setPlaybackState("a", state);
        scriptPlayer("a", "First", 1);
        start();
    }

    // Changes what the player plays and lets the origin refresh.
    void play(const std::string& title, std::int64_t uniqueIdentifier, std::optional<double> duration = 200.0) {
        remote->setPlaybackQueue("a", playing(title, uniqueIdentifier, duration));
        // Counted before the refresh, so the wait below needs a request made by this refresh and
        // is not met by an earlier one.
        const auto before = callCount("MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync");
        controller->refreshOriginID(kLocal);
        flushMain();
        // The main queue is flushed before the clock moves, and only then is the request awaited.
        // Advancing first could pass the delay before the refresh has set it up.
        clock.advance(250ms);
        ASSERT_TRUE(waitForCalls("MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync", before + 1));
        settle();
    }

    // Runs the check that follows an update.
    void check() {
        // The first settle lets work from the update finish before time moves, and the second lets
        // whatever became due at 100 ms run to its end.
        settle();
        clock.advance(100ms);
        settle();
    }

    // A change of player "a" as the layer posts it, carrying its item and state.
    void postCarried(mr::MRContentItemRef item, std::int64_t state) {
        const auto player = std::make_shared<const mr::MRNowPlayingClient>(client("a"));
        // The same path is posted below both as the changed player and as the origin's active
        // player, so the change concerns the player being shown.
        const auto path = remote->MRNowPlayingPlayerPathCreate(remote->origin(kLocal), player, "MediaPlayer2");
        remote->post(mr::kMRMediaRemoteOriginNowPlayingInfoDidChangeNotification,
                     {{std::string(mr::kMRMediaRemoteOriginUserInfoKey), remote->origin(kLocal)},
                      {std::string(mr::kMRNowPlayingClientUserInfoKey), player},
                      {std::string(mr::kMRNowPlayingPlayerPathUserInfoKey), path},
                      {std::string(mr::kMROriginActiveNowPlayingPlayerPathUserInfoKey), path},
                      {std::string(mr::kMRMediaRemotePlaybackStateUserInfoKey), state},
                      {std::string(mr::kMRNowPlayingContentItemUserInfoKey), std::move(item)}});
    }

    // Leaves out updates without a bundle, which is how the controller says that it has nothing to
    // present.
    std::vector<Update> surfacedUpdates() {
        std::vector<Update> result;
        for (const auto& u : updates->values())
            if (u.bundle) result.push_back(u);
        return result;
    }
};

TEST_F(ContentTest, ALocalPlayerNeverSeenPlayingIsHeldBackUntilItPlays) {
    startLocal(2);
    ASSERT_TRUE(waitForUpdate([](const Update&) { return true; }));
    settle();
    // One update saying nothing, and none while it stays paused.
    auto all = updates->values();
    ASSERT_EQ(all.size(), 1U);
    EXPECT_FALSE(all[0].bundle);
    EXPECT_FALSE(all[0].title);
    EXPECT_FALSE(all[0].commands);
    EXPECT_FALSE(controller->latestNowPlayingInfoForOrigin(kLocal));
    play("Second", 2);
    // A new title on a player that is still paused must not produce an update, not even another
    // empty one.
    EXPECT_EQ(updates->values().size(), 1U);

    // The state is set before play(), because the refresh inside play() is what makes the
    // controller read it.
    remote->setPlaybackState("a", 1);
    play("Third", 3);
    ASSERT_TRUE(waitForUpdate([](const Update& u) { return u.title == "Third" && u.bundle == "org.example.a"; }));
    EXPECT_TRUE(controller->latestNowPlayingInfoForOrigin(kLocal));
    const auto stored = defaults->value(std::string(kWNPProcessesObservedPlaying));
    ASSERT_TRUE(stored && stored->arrayValue());
    EXPECT_EQ(*stored->arrayValue(), Value::Array{Value(keyOf("a"))});

    // Seen playing once, it stays surfaced when it pauses.
    remote->setPlaybackState("a", 2);
    play("Fourth", 4);
    ASSERT_TRUE(waitForUpdate([](const Update& u) { return u.title == "Fourth" && u.bundle; }));
}

TEST_F(ContentTest, TheGateRemembersThroughTheDefaultsAndCanBeSwitchedOff) {
    // One way the gate can be set up. An observed value of nullopt means that the stored key is
    // removed, not that an empty list is written.
    struct Case {
        const char* name;
        std::optional<Value> observed;
        bool surfaceNeverPlayed;
        bool surfaced;
    };
    // The restored entry carries this test process's own id and therefore matches. The odd list
    // mixes process id 0, a number in place of a string, an id near the 32-bit maximum and a key
    // whose id is not a number, and none of these may open the gate for player "a".
    const Case cases[] = {
        {"nothing stored", std::nullopt, false, false},
        {"restored", Value(Value::Array{Value(std::to_string(::getpid()) + "|org.example.a")}), false, true},
        {"stale and odd entries are dropped",
         Value(Value::Array{Value("0|org.example.a"), Value(5), Value("2147483646|org.example.a"), Value("x|y")}), false,
         false},
        {"switched off", std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        if (c.observed) defaults->setValue(*c.observed, std::string(kWNPProcessesObservedPlaying));
        else defaults->removeValue(std::string(kWNPProcessesObservedPlaying));
        // Both defaults are written before startLocal(), so the controller starts with them in
        // place.
        defaults->setValue(c.surfaceNeverPlayed, std::string(kWNPSurfaceSessionsThatNeverPlayed));
        startLocal(2);
        // Waiting for some update first gives the check below its meaning: the controller has
        // reported by then, so a missing bundle is its answer and not just an early look.
        ASSERT_TRUE(waitForUpdate([](const Update&) { return true; }));
        settle();
        EXPECT_EQ(!surfacedUpdates().empty(), c.surfaced);
    }
}

TEST_F(ContentTest, AnItemWithoutADurationIsTickledOnce) {
    // With this switch on, the player need not have been seen playing before its updates appear,
    // which keeps the gate out of this test.
    defaults->setValue(true, std::string(kWNPSurfaceSessionsThatNeverPlayed));
    addOrigin(kLocal, true);
    remote->setClients(kLocal, {client("a")});
    // The player declares only command 0, yet the nudge below is command 18, so it does not depend
    // on the declared commands.
    remote->setSupportedCommands("a", std::vector<mr::MRCommandInfo>{{.command = 0}});
    remote->setPlaybackQueue("a", playing("Stream", 7, std::nullopt));
    start();
    ASSERT_TRUE(waitForUpdate([](const Update& u) { return u.title == "Stream"; }));
    // The nudge comes from the delayed check and not from the update itself, so the count is read
    // only after check().
    check();
    auto sent = remote->sentCommands();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].command, 18U);
    EXPECT_EQ(sent[0].appOptions, 0U);
    ASSERT_TRUE(sent[0].options);
    // The nudge skips by a thousandth of a second, which hardly moves the playback position.
    EXPECT_EQ(sent[0].options->find(NowPlayingCommandOptionSkipInterval)->doubleValue(), 0.001);
    // The same item again, renamed: no second nudge.
    play("Stream, renamed", 7, std::nullopt);
    ASSERT_TRUE(waitForUpdate([](const Update& u) { return u.title == "Stream, renamed"; }));
    check();
    // Items are told apart by their unique identifier. The title changed but the identifier is
    // still 7, so the count stays at 1.
    EXPECT_EQ(remote->sentCommands().size(), 1U);
    // A new item is nudged, unless the switch says no (read at each check).
    defaults->setValue(true, std::string(kWMDisableNowPlayingSkipBackwardTickeWorkaround));
    play("Other stream", 8, std::nullopt);
    check();
    EXPECT_EQ(remote->sentCommands().size(), 1U);
    // Clearing the switch takes effect with the next item: identifier 8 was passed over while it
    // was set, and identifier 9 brings the count to 2.
    defaults->setValue(false, std::string(kWMDisableNowPlayingSkipBackwardTickeWorkaround));
    play("Third stream", 9, std::nullopt);
    check();
    EXPECT_EQ(remote->sentCommands().size(), 2U);
}

TEST_F(ContentTest, AnItemThatLosesItsDurationKeepsTheOneItHad) {
    defaults->setValue(true, std::string(kWNPSurfaceSessionsThatNeverPlayed));
    addOrigin(kLocal, true);
    remote->setClients(kLocal, {client("a")});
    // The item is first scripted with a duration, 200 according to the checks below. The later
    // play() sends the same identifier 9 without one.
    scriptPlayer("a", "Song", 9);
    start();
    ASSERT_TRUE(waitForUpdate([](const Update& u) { return u.title == "Song"; }));
    check();
    play("Song", 9, std::nullopt);
    check();
    EXPECT_TRUE(waitForUpdate([](const Update& u) { return u.title == "Song" && u.duration == 200; }));
    // The wait above can be satisfied by the very first update, so the last update is checked
    // separately to show that 200 outlived the item without a duration.
    const auto all = updates->values();
    EXPECT_EQ(all.back().duration, 200.0);
    // A known duration also spares the item the nudge, although the layer's latest answer has
    // none.
    EXPECT_TRUE(remote->sentCommands().empty());
    const auto latest = controller->latestNowPlayingInfoForOrigin(kLocal);
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->contains(mr::kMRMediaRemoteNowPlayingInfoDuration));
}

TEST_F(ContentTest, TheInfoCarriesTheInjectedKeysAndUnchangedItemsSendNothing) {
    defaults->setValue(true, std::string(kWNPSurfaceSessionsThatNeverPlayed));
    addOrigin(kLocal, true);
    remote->setClients(kLocal, {client("a")});
    remote->setPlaybackState("a", 1);
    remote->setSupportedCommands("a", std::vector<mr::MRCommandInfo>{{.command = 0}, {.command = 1, .enabled = false}});
    // Media type, subtype, times, liked flag and user info sit beside the info dictionary, not in
    // it. The checks below expect each of them in the origin's info under an injected key.
    auto item = std::make_shared<mr::MRContentItem>(mr::MRContentItem{
        .identifier = "x",
        .nowPlayingInfo = Value::Dictionary{{std::string(mr::kMRMediaRemoteNowPlayingInfoTitle), Value("Song")},
                                            {std::string(mr::kMRMediaRemoteNowPlayingInfoDuration), Value(10.0)}},
        .userInfo = Value::Dictionary{{"k", Value("v")}},
        .mediaType = 1,
        .mediaSubType = 4,
        .startTime = 1.5,
        .elapsedTimeTimestamp = 2.5,
        .isLiked = true});
    remote->setPlaybackQueue("a", mr::MRPlaybackQueue{.items = {item}});
    start();
    ASSERT_TRUE(waitForUpdate([](const Update& u) { return u.title == "Song"; }));
    settle();
    const auto info = controller->latestNowPlayingInfoForOrigin(kLocal);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->find(kNowPlayingInfoInjectedMediaTypeKey)->integerValue(), 1);
    EXPECT_EQ(info->find(kNowPlayingInfoInjectedMediaSubtypeKey)->integerValue(), 4);
    EXPECT_EQ(info->find(kNowPlayingInfoInjectedStartTimeKey)->doubleValue(), 1.5);
    EXPECT_EQ(info->find(kNowPlayingInfoInjectedElapsedTimeTimestampTimeKey)->doubleValue(), 2.5);
    EXPECT_EQ(*info->find(kNowPlayingInfoInjectedUserInfoKey), Value(Value::Dictionary{{"k", Value("v")}}));
    // This value comes from the player's playback state set above, as the item itself has none.
    EXPECT_EQ(info->find(kNowPlayingInfoInjectedPlaybackStateKey)->integerValue(), 1);
    EXPECT_EQ(info->find(kNowPlayingInfoInjectedIsLikedKey)->boolValue(), true);

    // Taken after settling, so any later growth can only come from the refreshes below, which must
    // add nothing.
    const auto count = updates->values().size();
    controller->refreshOriginID(kLocal);
    flushMain();
    clock.advance(250ms);
    settle();
    EXPECT_EQ(updates->values().size(), count);
    // A loading item changes nothing either.
    auto loading = *item;
    // Works on a copy, so the item already queued keeps its values. The new title would normally
    // cause an update, and the loading flag is what holds it back.
    loading.isLoading = true;
    loading.nowPlayingInfo->set(std::string(mr::kMRMediaRemoteNowPlayingInfoTitle), Value("Next"));
    remote->setPlaybackQueue("a", mr::MRPlaybackQueue{.items = {std::make_shared<mr::MRContentItem>(loading)}});
    controller->refreshOriginID(kLocal);
    flushMain();
    clock.advance(250ms);
    settle();
    EXPECT_EQ(updates->values().size(), count);
}

TEST_F(ContentTest, AChangeCarryingTheShownItemIsAppliedWithoutAskingTheLayer) {
    const Value artwork(WexBase::Data{0x89, 'P', 'N', 'G'});
    auto shown = playing("First", 1).items.front();
    // A separate copy gets the artwork, so that shown stays without it and can serve as the base
    // of the carried item.
    auto withArtwork = std::make_shared<mr::MRContentItem>(*shown);
    withArtwork->nowPlayingInfo->set(std::string(mr::kMRMediaRemoteNowPlayingInfoArtworkData), artwork);
    addOrigin(kLocal, true);
    remote->setClients(kLocal, {client("a")});
    remote->setPlaybackState("a", 1);
    scriptPlayer("a", "First", 1);
    // Replaces the queue that scriptPlayer() has just set, so it has to come after that call.
    remote->setPlaybackQueue("a", mr::MRPlaybackQueue{.items = {withArtwork}});
    start();
    ASSERT_TRUE(waitForUpdate([](const Update& u) { return u.title == "First" && u.bundle; }));
    settle();
    // These baselines are read once the first presentation has settled. The checks below compare
    // against them to tell carried changes from fetched ones.
    const auto itemRequests = callCount("MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync");
    const auto stateRequests = callCount("MRMediaRemoteGetPlaybackStateForPlayer");
    const auto updateCount = updates->values().size();

    // Paused, further on: the same item without its artwork, as the layer carries it.
    auto paused = std::make_shared<mr::MRContentItem>(*shown);
    paused->nowPlayingInfo->set(std::string(mr::kMRMediaRemoteNowPlayingInfoElapsedTime), Value(42.0));
    postCarried(paused, mr::kMRPlaybackStatePaused);
    // Exactly one more update is expected: state and elapsed time arrive together, not as two
    // changes.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return updates->values().size() == updateCount + 1; }));
    settle();
    const auto info = controller->latestNowPlayingInfoForOrigin(kLocal);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->find(kNowPlayingInfoInjectedPlaybackStateKey)->integerValue(), 2);
    EXPECT_EQ(info->find(mr::kMRMediaRemoteNowPlayingInfoElapsedTime)->doubleValue(), 42.0);
    // The carried item had no artwork, so this value must come from the info already held. A
    // carried item is merged into that info and does not replace it.
    EXPECT_EQ(*info->find(mr::kMRMediaRemoteNowPlayingInfoArtworkData), artwork);
    EXPECT_EQ(callCount("MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync"), itemRequests);
    EXPECT_EQ(callCount("MRMediaRemoteGetPlaybackStateForPlayer"), stateRequests);

    // The same again changes nothing; another item is asked for, with its artwork.
    postCarried(paused, mr::kMRPlaybackStatePaused);
    settle();
    EXPECT_EQ(updates->values().size(), updateCount + 1);
    postCarried(playing("Second", 2).items.front(), mr::kMRPlaybackStatePlaying);
    // The carried item has identifier 2 while 1 is shown, so it cannot be merged. The controller
    // asks the layer for the item, and for the state as well, one request each.
    ASSERT_TRUE(waitForCalls("MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync", itemRequests + 1));
    settle();
    EXPECT_EQ(callCount("MRMediaRemoteGetPlaybackStateForPlayer"), stateRequests + 1);
}

// The notifications of one change carry one item, applied once; the same
// item carried again after the info changed otherwise is applied again.
TEST_F(ContentTest, ACarriedItemIsAppliedAgainOnceTheInfoChangedSince) {
    startLocal(mr::kMRPlaybackStatePlaying);
    ASSERT_TRUE(waitForUpdate([](const Update& u) { return u.title == "First" && u.bundle; }));
    settle();
    // Gives nullopt both when the origin has no info and when the info lacks an elapsed time, so
    // the checks can compare it directly.
    const auto elapsed = [&]() -> std::optional<double> {
        const auto info = controller->latestNowPlayingInfoForOrigin(kLocal);
        const auto* value = info ? info->find(mr::kMRMediaRemoteNowPlayingInfoElapsedTime) : nullptr;
        return value ? value->doubleValue() : std::nullopt;
    };
    auto paused = std::make_shared<mr::MRContentItem>(*playing("First", 1).items.front());
    paused->nowPlayingInfo->set(std::string(mr::kMRMediaRemoteNowPlayingInfoElapsedTime), Value(42.0));
    postCarried(paused, mr::kMRPlaybackStatePaused);
    settle();
    EXPECT_EQ(elapsed(), 42.0);

    play("First", 1); // the layer's full answer, without an elapsed time
    // A fetched answer replaces the info as a whole, so the 42 seconds carried earlier are gone.
    EXPECT_EQ(elapsed(), std::nullopt);
    // Posts the very same item object as before. Skipping it merely because it was applied once
    // would leave the elapsed time empty.
    postCarried(paused, mr::kMRPlaybackStatePaused);
    settle();
    EXPECT_EQ(elapsed(), 42.0);
}

TEST_F(ContentTest, ChangesAreHandledOnThePostingThreadWhichNeverWaitsForTheQueue) {
    startLocal(mr::kMRPlaybackStatePlaying);
    ASSERT_TRUE(waitForUpdate([](const Update& u) { return u.title == "First" && u.bundle; }));
    settle();
    // One call of the info handler: the elapsed time it was given, which identifies the post, and
    // the thread it ran on.
    struct Seen {
        double elapsed;
        std::thread::id thread;
    };
    WexTesting::Inbox<Seen> seen;
    std::promise<void> release;
    auto released = release.get_future().share();
    // Takes the place of the info handler for the rest of the test. An info without an elapsed
    // time is recorded as -1, a value that none of the posts use.
    controller->setOriginNowPlayingInfoChanged([&](const auto&, const auto& info, const auto&, const auto&) {
        const auto* elapsed = info ? info->find(mr::kMRMediaRemoteNowPlayingInfoElapsedTime) : nullptr;
        const double value = elapsed && elapsed->doubleValue() ? *elapsed->doubleValue() : -1;
        seen.push({value, std::this_thread::get_id()});
        // Only the change at 20 seconds blocks, which keeps the controller's queue occupied until
        // the test releases it.
        if (value == 20.0) released.wait();
    });
    const auto at = [&](double elapsed) {
        auto item = std::make_shared<mr::MRContentItem>(*playing("First", 1).items.front());
        item->nowPlayingInfo->set(std::string(mr::kMRMediaRemoteNowPlayingInfoElapsedTime), Value(elapsed));
        return item;
    };

    // The queue is idle: the change is handled before the post returns, on the posting thread.
    postCarried(at(10.0), mr::kMRPlaybackStatePlaying);
    // There is deliberately no settle() or wait before this check. The entry must already be there
    // when the post returns.
    ASSERT_EQ(seen.values().size(), 1u);
    EXPECT_EQ(seen.values()[0].elapsed, 10.0);
    EXPECT_EQ(seen.values()[0].thread, std::this_thread::get_id());

    // Another thread's change holds the queue: the next post returns at once
    // and its change follows once the queue is free, in order.
    std::thread holder([&] { postCarried(at(20.0), mr::kMRPlaybackStatePlaying); });
    // Once the second entry is seen, the holder thread is inside the handler and occupies the
    // queue. Posting earlier could let the 30 second change get in first.
    ASSERT_TRUE(seen.waitUntil([](const auto& all) { return all.size() == 2; }, 5s).size() == 2);
    // Runs on another thread so that a post which did wait would show up as a timed-out wait_for
    // and not hang the test.
    auto next = std::async(std::launch::async, [&] { postCarried(at(30.0), mr::kMRPlaybackStatePlaying); });
    const bool returned = next.wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the post waited for the queue";
    // The post at 30 seconds has returned, but its change has not been handled, because the
    // handler is still blocked at 20.
    EXPECT_EQ(seen.values().size(), 2u);
    // Must come before the join: the holder thread is waiting for this value and would otherwise
    // never end.
    release.set_value();
    holder.join();
    next.wait();
    const auto all = seen.waitUntil([](const auto& values) { return values.size() == 3; }, 5s);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].elapsed, 20.0);
    EXPECT_EQ(all[2].elapsed, 30.0);
}

} // namespace
} // namespace WexNowPlaying::testing
