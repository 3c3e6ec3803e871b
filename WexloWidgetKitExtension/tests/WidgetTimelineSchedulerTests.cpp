// The host's reload schedule on a manual clock with scripted timelines:
// each reload policy, the re-check after sleep, coalesced reload requests,
// button presses and removed widgets.

#include "WexloWidgetKitExtension/Host/WidgetTimelineScheduler.hpp"
#include "platform/session/TestSupport/MemorySystemSession.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace WexloWidgetKitExtension;
using namespace std::chrono_literals;

namespace {

const WexBase::Date kStart = WexBase::Date::fromUnixTime(1767265170);

class Scheduler : public ::testing::Test {
protected:
    using Loaded = WidgetTimelineScheduler::Loaded;

    // Moves both clocks a second at a time, as while the computer is awake,
    // letting the queue finish what each second made due.
    void advance(std::chrono::seconds duration) {
        for (auto second = 0s; second < duration; ++second) {
            wall = wall.addingTimeInterval(1);
            clock.advance(1s);
            queue.sync([] {});
        }
    }
    // The wall clock alone moves, as while the computer sleeps.
    void sleep(std::chrono::seconds duration) { wall = wall.addingTimeInterval(static_cast<double>(duration.count())); }
    // Lets the queue take what the test posted before time moves on.
    void settle() { queue.sync([] {}); }
    std::vector<std::string> reloads() {
        std::lock_guard lock(mutex);
        return loaded;
    }
    // Each widget's next timeline has this policy, relative to now.
    void policy(const std::string& id, TimelineReloadPolicy::Kind kind, double seconds = 0) {
        std::lock_guard lock(mutex);
        policies[id] = {kind, seconds};
    }

    platform::dispatch::ManualClock clock;
    platform::dispatch::DispatchQueue queue{"scheduler", {.clock = &clock}};
    WexBase::Date wall = kStart;
    std::mutex mutex;
    std::vector<std::string> loaded;
    std::map<std::string, std::pair<TimelineReloadPolicy::Kind, double>> policies;
    // The reload of this widget stops the scheduler, as a signal arriving then would.
    std::string stopAfter;
    WidgetTimelineScheduler scheduler{{.queue = queue,
                                       .reload =
                                           [this](const std::string& id) {
                                               std::lock_guard lock(mutex);
                                               loaded.push_back(id);
                                               if (id == stopAfter) scheduler.stop();
                                               const auto [kind, seconds] = policies[id];
                                               const auto date = wall.addingTimeInterval(seconds);
                                               return Loaded{{kind, date}, date};
                                           },
                                       .now = [this] { return wall; },
                                       .minimumInterval = 10s}};
};

} // namespace

TEST_F(Scheduler, EachPolicyFallsDueAtItsOwnTime) {
    policy("after", TimelineReloadPolicy::Kind::after, 60);
    policy("atEnd", TimelineReloadPolicy::Kind::atEnd, 30);
    policy("never", TimelineReloadPolicy::Kind::never);
    for (const auto* id : {"after", "atEnd", "never"}) scheduler.add(id, id);
    settle();
    EXPECT_EQ(reloads(), (std::vector<std::string>{"after", "atEnd", "never"}));

    advance(29s);
    EXPECT_EQ(reloads().size(), 3u);
    advance(1s);
    EXPECT_EQ(reloads().back(), "atEnd");
    advance(30s);
    // Equal deadlines fire in the order they were armed.
    EXPECT_EQ(reloads(), (std::vector<std::string>{"after", "atEnd", "never", "atEnd", "after", "atEnd"}));
    policy("atEnd", TimelineReloadPolicy::Kind::never);
    policy("after", TimelineReloadPolicy::Kind::never);
    advance(3600s);
    EXPECT_EQ(reloads().size(), 8u) << "the reloads due at 90 and 120 s, then nothing";
}

TEST_F(Scheduler, AfterSleepPassedDatesReloadAndTheOthersAreReArmed) {
    policy("soon", TimelineReloadPolicy::Kind::after, 600);
    policy("later", TimelineReloadPolicy::Kind::after, 900);
    scheduler.add("soon", "K");
    scheduler.add("later", "K");
    settle();
    const auto session = std::make_shared<platform::session::MemorySystemSession>();
    const auto following = scheduler.followWake(*session);
    session->send({platform::session::SessionEvent::PrepareForSleep{true}});
    sleep(700s);
    policy("soon", TimelineReloadPolicy::Kind::never);
    session->send({platform::session::SessionEvent::PrepareForSleep{false}});
    settle();
    EXPECT_EQ(reloads(), (std::vector<std::string>{"soon", "later", "soon"}));
    // 200 s were left on the wall clock for the other one, not 900 on the stopped clock.
    advance(199s);
    EXPECT_EQ(reloads().size(), 3u);
    advance(1s);
    EXPECT_EQ(reloads().back(), "later");
}

TEST_F(Scheduler, ManyReloadRequestsInASecondGiveOneReloadPerKind) {
    for (const auto* id : {"b1", "b2", "n1"}) policy(id, TimelineReloadPolicy::Kind::never);
    scheduler.add("b1", "Batteries");
    scheduler.add("b2", "Batteries");
    scheduler.add("n1", "NowPlaying");
    settle();
    for (int call = 0; call < 100; ++call) {
        scheduler.reloadTimelines("Batteries");
        scheduler.reloadAllTimelines();
    }
    settle();
    EXPECT_EQ(reloads().size(), 3u) << "nothing before the interval ends";
    advance(1s);
    auto all = reloads();
    std::sort(all.begin() + 3, all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"b1", "b2", "n1", "b1", "b2", "n1"}));
    // A new interval starts with the next request.
    scheduler.reloadTimelines("NowPlaying");
    settle();
    advance(1s);
    EXPECT_EQ(reloads().size(), 7u);
}

TEST_F(Scheduler, ATimelineDatedInThePastWaitsTheMinimumInterval) {
    policy("stale", TimelineReloadPolicy::Kind::after, -3600);
    scheduler.add("stale", "K");
    settle();
    advance(9s);
    EXPECT_EQ(reloads().size(), 1u);
    advance(1s);
    EXPECT_EQ(reloads().size(), 2u);
}

TEST_F(Scheduler, AButtonPressReloadsAtOnceAndARemovedWidgetNeverAgain) {
    policy("w", TimelineReloadPolicy::Kind::after, 60);
    scheduler.add("w", "K");
    scheduler.reloadNow("w");
    settle();
    EXPECT_EQ(reloads().size(), 2u);
    scheduler.remove("w");
    scheduler.reloadNow("w");
    scheduler.reloadTimelines("K");
    advance(120s);
    EXPECT_EQ(reloads().size(), 2u);
}

// Stopping drops every reload still queued behind the one under way (added
// widgets, presses, wake-ups, a kind's coalesced reload), so the end waits
// for that one at most.
TEST_F(Scheduler, StopDropsTheReloadsQueuedBehindOneUnderWay) {
    for (const auto* id : {"a", "b", "c"}) scheduler.add(id, "K");
    settle();
    ASSERT_EQ(reloads().size(), 3u);

    std::promise<void> release;
    queue.async([done = release.get_future().share()] { done.wait(); });
    for (int i = 0; i < 100; ++i) scheduler.add("late" + std::to_string(i), "K");
    scheduler.reloadNow("b");
    scheduler.reloadTimelines("K");
    scheduler.didWake();
    scheduler.stop();
    release.set_value();
    advance(120s);
    EXPECT_EQ(reloads().size(), 3u);
}

// A stop during a kind's reload (a signal arriving then) leaves the kind's
// other widgets alone.
TEST_F(Scheduler, StopDuringAKindsReloadEndsItThere) {
    for (const auto* id : {"a", "b", "c"}) scheduler.add(id, "K");
    settle();
    stopAfter = "a";
    scheduler.reloadTimelines("K");
    advance(2s);
    EXPECT_EQ(reloads(), (std::vector<std::string>{"a", "b", "c", "a"}));
}
