/*
 * Runs the controller against a scripted in-memory media remote and checks which client an origin
 * surfaces, which clients are rejected and when the choice is made again. Each test sets up the
 * origin, its clients and their players before it calls start(), then reads the outcome from the
 * recorded updates. Time-outs and delays follow a clock that the test moves by hand, while the
 * short sleeps use real time to let background work catch up. Answers can be held back and
 * released in a chosen order, which shows that the result does not hang on their arrival.
 */
#include "now-playing/bridge/tests/BridgeFixture.hpp"

#include "testing/SpawnedChild.hpp"

#include <csignal>

namespace WexNowPlaying::testing {
namespace {

constexpr std::int32_t kRemoteOrigin = 2;

// Which client an origin surfaces, on a remote origin (never held back).
struct ElectionCase {
    const char* name;
    std::vector<std::pair<std::string, std::uint32_t>> states; // client key, playback state
    std::optional<std::string> systemClient;
    std::optional<std::string> expected; // key of the surfaced client
    std::vector<std::string> invalid{};  // keys whose clients have no display name
    bool withoutClientEquality = false;
};

struct ElectionTest : BridgeFixture {
    // Reads the first update, not the latest, so it tells what the first election decided. An
    // update without a bundle gives nullopt, meaning that no client surfaced; no update at all
    // throws, so the two cannot be confused. For example, "org.example.b" comes back as "b".
    std::optional<std::string> surfaced() {
        const auto got = updates->waitFor(1);
        if (got.empty()) throw std::runtime_error("no update");
        const auto& bundle = got.front().bundle;
        return bundle ? std::optional(bundle->substr(std::string("org.example.").size())) : std::nullopt;
    }

    // Answers held calls, the latest first, until none comes for a while.
    void drainLatestFirst() {
        // An answer can lead to further calls, so each one sets the count back to 0. The loop ends
        // after 20 empty polls in a row, about 200 ms of real time.
        for (int quiet = 0; quiet < 20;) {
            const auto pending = remote->pendingAnswers();
            if (pending.empty()) {
                ++quiet;
                std::this_thread::sleep_for(10ms);
                continue;
            }
            quiet = 0;
            remote->answer(pending.size() - 1);
        }
    }

    // Has to run before start(), since the controller asks for the clients once it is running. The
    // order of c.states becomes the order of the client list, which matters for cases where the
    // first client has an advantage.
    void script(const ElectionCase& c) {
        addOrigin(kRemoteOrigin, false, "Kitchen");
        std::vector<mr::MRNowPlayingClient> clients;
        for (const auto& [key, state] : c.states) {
            auto one = client(key);
            // The display name alone is removed: that is enough for the client to be rejected,
            // while its state and player stay scripted.
            if (std::find(c.invalid.begin(), c.invalid.end(), key) != c.invalid.end()) one.displayName.reset();
            clients.push_back(one);
            remote->setPlaybackState(key, state);
            scriptPlayer(key);
        }
        remote->setClients(kRemoteOrigin, clients);
        remote->setSystemClient(kRemoteOrigin, c.systemClient);
        // With this function gone the system client cannot be matched to a listed one, so in that
        // case a (2) stays ahead of b (3) although b is the system client.
        if (c.withoutClientEquality) remote->removeFunction("MRNowPlayingClientEqualToClient");
    }
};

TEST_F(ElectionTest, SurfacesTheRightClientWhateverTheAnswerOrder) {
    // State 1 is playing and beats the others; otherwise the lower number wins, so 3, 2, 3 gives
    // the middle client. State 0 is the exception: it keeps the lead if it comes first but does
    // not take it from a 2. A system client replaces a paused winner, not a playing one.
    const ElectionCase cases[] = {
        {"a single client", {{"a", 2}}, std::nullopt, "a"},
        {"playing wins", {{"a", 2}, {"b", 1}}, std::nullopt, "b"},
        {"playing first wins", {{"a", 1}, {"b", 2}}, std::nullopt, "a"},
        {"lowest state wins", {{"a", 3}, {"b", 2}, {"c", 3}}, std::nullopt, "b"},
        {"a first state 0 is never replaced", {{"a", 0}, {"b", 1}}, std::nullopt, "a"},
        {"a later state 0 replaces nothing", {{"a", 2}, {"b", 0}}, std::nullopt, "a"},
        {"invalid clients are skipped", {{"a", 1}, {"b", 2}}, std::nullopt, "b", {"a"}},
        {"no valid client", {{"a", 1}, {"b", 2}}, std::nullopt, std::nullopt, {"a", "b"}},
        {"the system client takes over", {{"a", 2}, {"b", 3}}, "b", "b"},
        {"not over a playing client", {{"a", 2}, {"b", 1}, {"c", 3}}, "c", "b"},
        {"an invalid system client does not", {{"a", 2}, {"b", 3}}, "b", "a", {"b"}},
        {"without client equality no system client", {{"a", 2}, {"b", 3}}, "b", "a", {}, true},
    };
    // Each case runs twice, with answers as they come and with the latest first, and has to give
    // the same client both times.
    for (const bool reversed : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reversed ? ", answers latest first" : ""));
            restart();
            script(c);
            if (reversed) remote->setAnswerMode(mr::InMemoryMediaRemote::AnswerMode::held);
            start();
            if (reversed) drainLatestFirst();
            EXPECT_EQ(surfaced(), c.expected);
            // With one client there is nothing to compare, so its state must not be asked for.
            if (c.states.size() == 1) EXPECT_EQ(callCount("MRMediaRemoteGetPlaybackStateForClient"), 0U);
        }
    }
}

TEST_F(ElectionTest, AnElectionDecidesOnTheAnswersThatCameWithinItsTimeOut) {
    script({"", {{"a", 2}, {"b", 1}, {"c", 3}}, std::nullopt, std::nullopt});
    remote->setAnswerMode(mr::InMemoryMediaRemote::AnswerMode::held);
    constexpr std::string_view kState = "MRMediaRemoteGetPlaybackStateForClient";
    // Answers everything but b's state (the second of the three asked, in order).
    int statesAnswered = 0;
    // Answers any other call first. Among the state calls it takes the first (a), after which b
    // and c are left and it takes the second (c). From then on b's call stays pending and is never
    // picked, so the loop runs out of work and ends.
    const auto drainAllButB = [&] {
        for (int quiet = 0; quiet < 20;) {
            const auto pending = remote->pendingAnswers();
            std::optional<std::size_t> pick;
            int statesSeen = 0;
            for (std::size_t i = 0; i < pending.size() && !pick; ++i) {
                if (pending[i] != kState) pick = i;
                else if (statesAnswered == 0 && statesSeen == 0) pick = i;      // a
                else if (statesAnswered == 1 && statesSeen == 1) pick = i;      // c, behind b
                if (pending[i] == kState) ++statesSeen;
            }
            if (!pick) {
                ++quiet;
                std::this_thread::sleep_for(10ms);
                continue;
            }
            quiet = 0;
            if (pending[*pick] == kState) ++statesAnswered;
            remote->answer(*pick);
        }
    };
    start();
    drainAllButB();
    ASSERT_EQ(statesAnswered, 2);
    // Two of three states are known, yet nothing may surface while b can still answer.
    EXPECT_TRUE(updates->values().empty());
    // The time-out is 2000 ms: nothing at 1999, a decision once one more millisecond has passed.
    // Had b's state 1 been counted, b would have won.
    clock.advance(1999ms);
    drainAllButB();
    EXPECT_TRUE(updates->values().empty());
    clock.advance(1ms);
    drainAllButB();
    // b, the playing one, was silent: a (2) wins over c (3).
    EXPECT_EQ(surfaced(), "a");
}

TEST_F(ElectionTest, ValidationRulesRejectInOrder) {
    // Gives a process id whose process has already ended, for the cases in which the client's
    // process is gone.
    const auto deadProcess = [] {
        auto child = WexTesting::spawnWithOutput({"/bin/true"});
        ::close(child.output);
        WexTesting::waitForExit(child.pid, 10s);
        return static_cast<std::int32_t>(child.pid);
    }();
    struct Case {
        const char* name;
        std::function<void(mr::MRNowPlayingClient&)> change;
        bool valid;
        std::vector<std::string> runningApps{};
        bool disableProcessCheck = false;
    };
    // Each case changes one thing on an otherwise valid client, so a rejection can be traced to
    // that change. A dead process is still accepted if its application is listed as running or if
    // the process check is switched off.
    const Case cases[] = {
        {"a valid client", [](auto&) {}, true},
        {"no bundle identifier", [](auto& c) { c.bundleIdentifier.reset(); }, false},
        {"deny-listed", [](auto& c) { c.bundleIdentifier = "com.dovez.MobileSMS"; }, false},
        {"no display name", [](auto& c) { c.displayName.reset(); }, false},
        {"deny-listed parent", [](auto& c) { c.parentAppBundleIdentifier = "com.dovez.MobileSMS"; }, false},
        {"parent not running", [](auto& c) { c.parentAppBundleIdentifier = "org.example.Host"; }, false},
        {"parent running", [](auto& c) { c.parentAppBundleIdentifier = "org.example.Host"; }, true, {"org.example.Host"}},
        {"process gone", [&](auto& c) { c.processIdentifier = deadProcess; }, false},
        {"process gone, application runs", [&](auto& c) { c.processIdentifier = deadProcess; }, true, {"org.example.a"}},
        {"no process id", [](auto& c) { c.processIdentifier = 0; }, false},
        {"a negative process id never signals a group", [](auto& c) { c.processIdentifier = -1; }, false},
        {"process check switched off", [&](auto& c) { c.processIdentifier = deadProcess; }, true, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        for (const auto& app : c.runningApps) workspace->setRunning(app, {4242});
        // Written for every case, false included, so the check is set explicitly each time.
        defaults->setValue(c.disableProcessCheck, std::string(kWNPDisableCheckProcessRunningState));
        addOrigin(kRemoteOrigin, false, "Kitchen");
        auto one = client("a");
        c.change(one);
        scriptPlayer("a");
        remote->setClients(kRemoteOrigin, {one});
        start();
        const auto got = updates->waitFor(1);
        // A rejected client still leads to an update, one without a bundle, so an empty list here
        // means that the controller never reported.
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front().bundle.has_value(), c.valid);
    }
}

TEST_F(ElectionTest, RefreshRequestsInABurstRunOnce) {
    script({"", {{"a", 2}}, std::nullopt, "a"});
    start();
    ASSERT_EQ(surfaced(), "a");
    settle();
    const auto before = callCount("MRMediaRemoteGetNowPlayingClientsForOrigin");
    for (int i = 0; i < 10; ++i) {
        controller->refreshOriginID(kRemoteOrigin);
        flushMain();
        // Ten steps of 20 ms make 200 ms in total. With the 229 ms below, 429 ms have passed since
        // the first request and still no run: each request starts the 250 ms delay anew.
        clock.advance(20ms);
    }
    // The last request came 20 ms ago: the run is due 230 ms from now.
    clock.advance(229ms);
    settle();
    EXPECT_EQ(callCount("MRMediaRemoteGetNowPlayingClientsForOrigin"), before);
    clock.advance(1ms);
    ASSERT_TRUE(waitForCalls("MRMediaRemoteGetNowPlayingClientsForOrigin", before + 1));
    // A further second without a second call shows that the ten requests were merged and not
    // queued.
    clock.advance(1s);
    settle();
    EXPECT_EQ(callCount("MRMediaRemoteGetNowPlayingClientsForOrigin"), before + 1);
}

TEST_F(ElectionTest, TheSurfacedProcessEndingRefreshesTheOrigin) {
    // A real process is needed here, because the test ends it with a signal and expects the
    // controller to notice.
    auto child = WexTesting::spawnWithOutput({"/bin/sleep", "30"});
    ::close(child.output);
    addOrigin(kRemoteOrigin, false, "Kitchen");
    remote->setClients(kRemoteOrigin, {client("a", child.pid)});
    scriptPlayer("a");
    start();
    ASSERT_EQ(surfaced(), "a");
    // The player goes with its process.
    remote->setClients(kRemoteOrigin, {});
    ::kill(child.pid, SIGKILL);
    WexTesting::waitForExit(child.pid, 10s);
    // The refresh waits behind a delay on the manual clock, so each poll moves the clock by 250
    // ms. The first call for the clients came from start(), so a count of 2 means that the refresh
    // ran.
    const bool refreshed = WexTesting::waitUntil([&] {
        flushMain();
        clock.advance(250ms);
        return callCount("MRMediaRemoteGetNowPlayingClientsForOrigin") >= 2;
    }, 10s);
    EXPECT_TRUE(refreshed);
    EXPECT_TRUE(waitForUpdate([](const Update& u) { return !u.bundle; }));
}

} // namespace
} // namespace WexNowPlaying::testing
