/*
 * Drives the launcher's content controller against a scripted music library and checks what it
 * publishes and what it caches. A controller starts from the cached list and the library's current
 * permission, while the app scan delivers its result later on the main queue. Loads of recently
 * played items run in the background, and a request made during a load waits for that load instead
 * of starting another. The tests hold the main queue or the library to freeze such moments, then
 * release them and drain the queue before checking the outcome.
 */
#include "now-playing/launcher/MusicLibrary.hpp"
#include "now-playing/launcher/NowPlayingContentController.hpp"

#include "now-playing/launcher/tests/LauncherFixture.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexFoundation/Settings/DefaultsCoding.hpp"

#include "testing/DBusMock.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace WexNowPlaying {
namespace {

using Authorization = NowPlayingLauncherState::DovezMusicAuthorization;
using Source = RecentlyPlayedMusicItem::Kind;

// A library whose answers the test sets; loads can be held until released.
struct ScriptedLibrary final : MusicLibrary {
    // Guards status, items, fails and held, which the test may change while a load runs on another
    // thread. The two counters are atomic instead, so the test can poll them without the lock.
    std::mutex mutex;
    std::condition_variable released;
    MusicAuthorizationStatus status = MusicAuthorizationStatus::notDetermined;
    // The status that a permission request switches to, so a test can tell a granted request from
    // a permission that was there from the start.
    MusicAuthorizationStatus afterRequest = MusicAuthorizationStatus::authorized;
    std::vector<RecentlyPlayedMusicItem> items;
    bool fails = false;
    bool held = false;
    std::atomic<int> loads{0};
    std::atomic<int> limit{0};

    MusicAuthorizationStatus currentStatus() const override {
        // The method is const and the mutex is not mutable, hence the cast. It is valid because
        // the fixture creates the library as a non-const object.
        std::lock_guard lock(const_cast<std::mutex&>(mutex));
        return status;
    }
    MusicAuthorizationStatus requestAuthorization() override {
        std::lock_guard lock(mutex);
        status = afterRequest;
        return status;
    }
    std::vector<RecentlyPlayedMusicItem> recentlyPlayedItems(int count) override {
        // Counted before the wait, so a test can see that a load has begun while it is still held.
        ++loads;
        limit = count;
        std::unique_lock lock(mutex);
        // The wait gives up the mutex, which lets answer() and hold() run meanwhile. The outcome
        // is read after the wake-up, so a held load returns whatever is scripted at the time of
        // its release.
        released.wait(lock, [&] { return !held; });
        if (fails) throw LodoFoundation::TextError("offline");
        return items;
    }
    std::optional<std::string> artworkURL(const RecentlyPlayedMusicItem& item, int, int) override {
        return "https://art.example/" + item.id;
    }
    std::optional<std::vector<std::string>> trackIdentifiers(const RecentlyPlayedMusicItem& item) override {
        // No value stands for a failed fetch, which is different from an item that has an empty
        // track list.
        if (item.id == "unfetchable") return std::nullopt;
        return std::vector<std::string>{item.id + ".1"};
    }
    void answer(std::vector<RecentlyPlayedMusicItem> newItems, bool failing) {
        std::lock_guard lock(mutex);
        items = std::move(newItems);
        fails = failing;
    }
    void hold(bool value) {
        {
            std::lock_guard lock(mutex);
            held = value;
        }
        // Notified after the lock is dropped, so a woken load can take the mutex at once.
        released.notify_all();
    }
};

struct ContentController : testing::LauncherFixture {
    // Shared with the controllers, so a test can go on scripting answers after it has built one.
    std::shared_ptr<ScriptedLibrary> library = std::make_shared<ScriptedLibrary>();
    const NowPlayingContentItem cachedItem{.kind = NowPlayingContentItem::Kind::song, .id = "cached", .title = "Cached"};

    std::shared_ptr<NowPlayingContentController> makeController(bool supported = true) {
        return NowPlayingContentController::make(
            {.defaults = defaults,
             .makeAppProvider = [this] {
                 return NowPlayingAppProvider::make(
                     {.defaults = defaults, .workspace = workspace(), .dataDirectories = {home, system}});
             },
             .musicLibrary = library,
             .isDovezMusicSupported = supported});
    }
    // Gives no value when nothing was ever stored, and an empty list when an empty list was
    // stored. The tests rely on that difference.
    std::optional<std::vector<NowPlayingContentItem>> cache() const {
        return WexFoundation::decodeDefault<std::vector<NowPlayingContentItem>>(
            *defaults, NowPlayingContentController::recentsDefaultsKey);
    }
    // Waits until the main queue has run what is queued on it now.
    static void drainMainQueue() { platform::dispatch::mainQueue().sync([] {}); }
};

TEST_F(ContentController, ConstructionShowsTheCacheFirstAndFetchWaitsForTheScan) {
    // Uses the real clock rather than kNow, because the controller is given no time of its own to
    // measure from.
    player("org.ex.Player", "Player", WexBase::Date::now().addingTimeInterval(-testing::kDay));
    WexFoundation::encodeDefault(*defaults, std::vector<NowPlayingContentItem>{cachedItem},
                                 NowPlayingContentController::recentsDefaultsKey);
    library->status = MusicAuthorizationStatus::restricted;
    // The main queue is held, so nothing it delivers has arrived yet.
    std::promise<void> release;
    // A shared future can be copied, and so can the lambda that captures it; a plain future would
    // make the lambda move-only.
    platform::dispatch::mainQueue().async([future = release.get_future().share()] { future.wait(); });
    const auto controller = makeController();
    const auto first = controller->launcherState();
    EXPECT_EQ(first.recentlyPlayedContent, std::vector<NowPlayingContentItem>{cachedItem});
    // The library reports restricted, which the published state folds into denied.
    EXPECT_EQ(first.musicAuthorization, Authorization::denied);
    EXPECT_TRUE(first.isLoadingApps);
    EXPECT_TRUE(first.knownApps.empty());
    EXPECT_TRUE(controller->userDeniedMusicAuthorization());
    EXPECT_FALSE(controller->hasMusicAuthorization());

    std::vector<NowPlayingLauncherState> fetched;
    std::promise<void> delivered;
    // Called while the apps are still loading, so the answer has to wait for the scan result that
    // the held queue is keeping back.
    controller->fetchLauncherState([&](const NowPlayingLauncherState& state) {
        EXPECT_TRUE(platform::dispatch::mainQueue().isCurrent());
        fetched.push_back(state);
        delivered.set_value();
    });
    release.set_value();
    delivered.get_future().wait();
    // The promise is set inside the callback, before it returns. Draining lets the callback finish
    // before its captured locals are read, and lets anything else already queued arrive before the
    // count is checked.
    drainMainQueue();
    ASSERT_EQ(fetched.size(), 1U);
    EXPECT_FALSE(fetched[0].isLoadingApps);
    ASSERT_EQ(fetched[0].suggestedApps.size(), 1U);
    EXPECT_EQ(fetched[0].suggestedApps[0].id, "org.ex.Player");
    EXPECT_EQ(fetched[0].knownApps, fetched[0].suggestedApps);
    EXPECT_EQ(fetched[0].recentlyPlayedContent, std::vector<NowPlayingContentItem>{cachedItem});
    // Not loading any more: answered with the current state.
    EXPECT_EQ(controller->fetchLauncherState(), controller->launcherState());
}

TEST_F(ContentController, LoadsNeedSupportAndThePublishedPermission) {
    // Not empty, so a load that ran against the rules would show in the published list and in the
    // cache.
    library->items = {{.kind = Source::album, .id = "a"}};
    const struct {
        const char* name;
        bool supported;
        MusicAuthorizationStatus status;
        bool requested;
    } cases[] = {
        {"not determined", true, MusicAuthorizationStatus::notDetermined, false},
        {"denied", true, MusicAuthorizationStatus::denied, false},
        {"granted elsewhere, not yet requested", true, MusicAuthorizationStatus::authorized, false},
        {"no music queue", false, MusicAuthorizationStatus::authorized, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WexTesting::LogLines log;
        // Reset before each controller is built, so that it publishes notDetermined. The status
        // set afterwards is known to the library alone, and the third case shows that this is not
        // enough for a load.
        library->status = MusicAuthorizationStatus::notDetermined;
        const auto controller = makeController(c.supported);
        library->status = c.status;
        if (c.requested) controller->requestAuthorization();
        controller->loadRecentlyPlayedItems();
        drainMainQueue();
        EXPECT_EQ(library->loads, 0);
        const auto lines = log.lines();
        // Without support the load is skipped silently; the message belongs to the missing
        // permission.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Not authorized for MusicKit access, skipping load"),
                  c.supported ? 1 : 0);
        EXPECT_TRUE(controller->launcherState().recentlyPlayedContent.empty());
        EXPECT_FALSE(cache());
    }
}

TEST_F(ContentController, ALoadPublishesAndCachesAndASecondRequestJoinsIt) {
    WexFoundation::encodeDefault(*defaults, std::vector<NowPlayingContentItem>{cachedItem},
                                 NowPlayingContentController::recentsDefaultsKey);
    // Two of these four survive: the album whose tracks cannot be fetched and the item of another
    // kind are dropped, and the rest keep their order.
    library->items = {{.kind = Source::album, .id = "a", .title = "A", .hasArtwork = true},
                      {.kind = Source::album, .id = "unfetchable"},
                      {.kind = Source::other, .id = "o"},
                      {.kind = Source::station, .id = "s", .title = "S"}};
    auto controller = makeController();
    controller->requestAuthorization();
    EXPECT_TRUE(controller->hasMusicAuthorization());

    WexTesting::LogLines log;
    const auto joins = [&] {
        const auto lines = log.lines();
        return std::count(lines.begin(), lines.end(), "Joining the running load of recently played items");
    };
    // Held before the first request, so the load cannot end before the second request has joined
    // it.
    library->hold(true);
    controller->loadRecentlyPlayedItems(); // returns with the load running
    std::atomic<bool> joinedReturned{false};
    // Needs its own thread, because a joining call blocks until the running load has ended.
    std::thread joiner([&] {
        controller->loadRecentlyPlayedItems();
        joinedReturned = true;
    });
    ASSERT_TRUE(WexTesting::waitUntil([&] { return library->loads == 1 && joins() == 1; }));
    EXPECT_FALSE(joinedReturned);
    library->hold(false);
    // List and cache are checked right after this without draining, so a joined call must return
    // only once both are up to date.
    joiner.join();
    EXPECT_EQ(library->loads, 1);
    EXPECT_EQ(library->limit, NowPlayingContentController::recentlyPlayedLimit);

    // The station did not announce any artwork, so no URL is expected for it, although the library
    // would have given one.
    const std::vector<NowPlayingContentItem> expected{
        {.kind = NowPlayingContentItem::Kind::album, .id = "a", .title = "A", .artworkURL = "https://art.example/a",
         .trackIdentifiers = {"a.1"}},
        {.kind = NowPlayingContentItem::Kind::station, .id = "s", .title = "S"}};
    EXPECT_EQ(controller->launcherState().recentlyPlayedContent, expected);
    EXPECT_EQ(cache(), expected);

    // A failure keeps the list and the cache (a request meanwhile joins it).
    library->answer({}, true);
    library->hold(true);
    controller->loadRecentlyPlayedItems();
    ASSERT_TRUE(WexTesting::waitUntil([&] { return library->loads == 2; }));
    std::thread failedJoiner([&] { controller->loadRecentlyPlayedItems(); });
    // The log covers the whole test, so the count includes the join of the first load.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return joins() == 2; }));
    library->hold(false);
    failedJoiner.join();
    drainMainQueue();
    EXPECT_EQ(library->loads, 2);
    // The failing answer also had no items, so a failure mistaken for a result would have emptied
    // the list here.
    EXPECT_EQ(controller->launcherState().recentlyPlayedContent, expected);
    EXPECT_EQ(cache(), expected);

    // An empty answer empties both.
    library->answer({}, false);
    // Repeated because one request may merely join a load that is still finishing. Each round asks
    // again and drains, until an empty answer has been published.
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        drainMainQueue();
        controller->loadRecentlyPlayedItems();
        drainMainQueue();
        return controller->launcherState().recentlyPlayedContent.empty();
    }));
    // The cache is written after the list is published.
    EXPECT_TRUE(WexTesting::waitUntil([&] { return cache() == std::vector<NowPlayingContentItem>{}; }));
    // The loop may have started one more load, which holds the controller
    // until it ends: the test (and its defaults and main queue) outlast it.
    const std::weak_ptr<NowPlayingContentController> weak = controller;
    controller.reset();
    EXPECT_TRUE(WexTesting::waitUntil([&] {
        // Drained in each round, so that blocks still queued on the main queue cannot keep the
        // controller alive.
        drainMainQueue();
        return weak.expired();
    }));
}

} // namespace
} // namespace WexNowPlaying
