/*
 * Lets bridge tests drive a real controller from scripted input and read what it reports. A test
 * scripts origins and players on the in-memory remote, calls start() and then waits for a matching
 * update or for a number of calls to the remote. Timers follow the manual clock and fire only when
 * a test moves it, while the waiting helpers run in real time with a limit of 5 seconds unless
 * told otherwise. The controller is torn down before the objects it points to.
 */
#pragma once

// A controller on the in-memory media-remote backend, with a main queue and
// time-outs on a manual clock, private defaults and a scripted workspace; the
// four callbacks are recorded.

#include "now-playing/bridge/NowPlayingController.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/mediaremote/InMemoryMediaRemote.hpp"
#include "platform/mediaremote/MediaRemoteNames.hpp"
#include "platform/workspace/InMemoryWorkspace.hpp"

#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace WexNowPlaying::testing {

namespace mr = platform::mediaremote;
using WexBase::Value;
using namespace std::chrono_literals;

// One originNowPlayingInfoChanged call, reduced to what tests compare.
struct Update {
    std::int64_t origin = 0;
    // Empty when the callback came without a process, as it does for a session the gate holds
    // back.
    std::optional<std::string> bundle;
    std::optional<std::string> title;
    std::optional<double> duration;
    // Empty means no list was handed over, while 0 means a list without commands.
    std::optional<std::size_t> commands;
};

// A missing dictionary, a missing title and a title that is not a string all give an empty result,
// so tests cannot tell them apart.
inline std::optional<std::string> titleOf(const std::optional<Value::Dictionary>& info) {
    if (!info) return std::nullopt;
    const auto* title = info->find(mr::kMRMediaRemoteNowPlayingInfoTitle);
    return title && title->stringValue() ? std::optional(*title->stringValue()) : std::nullopt;
}

// The order of the members matters, since they are destroyed from last to first: the controller
// goes before the remote, and the clock and the centre outlive the queue and the backend that hold
// pointers to them.
struct BridgeFixture : ::testing::Test {
    WexTesting::TemporaryFolder folder;
    platform::dispatch::ManualClock clock;
    platform::dispatch::NotificationCenter center;
    // Replaces the shared main queue for as long as the fixture lives. It must come before
    // anything that posts to that queue and after the clock it points to.
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope{
        platform::dispatch::mainQueueInstance().install(
            std::make_shared<platform::dispatch::DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &clock}))};
    std::shared_ptr<mr::InMemoryMediaRemote> remote = std::make_shared<mr::InMemoryMediaRemote>(&center);
    std::shared_ptr<platform::workspace::InMemoryWorkspace> workspace =
        std::make_shared<platform::workspace::InMemoryWorkspace>();
    // Kept in the temporary folder, away from real settings. restart() does not renew it, so
    // processes marked as observed playing stay stored from one case of a table to the next.
    std::shared_ptr<platform::defaults::Defaults> defaults = platform::defaults::Defaults::open("bridge", folder.path());
    std::unique_ptr<NowPlayingController> controller;

    // Shared because the callback keeps its own reference. An update that arrives late from an
    // earlier case lands in the old inbox and not in the new one.
    std::shared_ptr<WexTesting::Inbox<Update>> updates = std::make_shared<WexTesting::Inbox<Update>>();
    WexTesting::Inbox<std::vector<NowPlayingOriginData>> originLists;
    WexTesting::Inbox<std::int64_t> activeOrigins;
    WexTesting::Inbox<std::pair<std::int64_t, std::uint32_t>> states;

    // The test's own process is sure to be running, so keys made with this pid pass the liveness
    // check.
    const std::int32_t pid = static_cast<std::int32_t>(::getpid());

    // The controller goes first so that it posts nothing new; the empty sync then waits for work
    // already on the main queue, before the members it may use are gone.
    void TearDown() override {
        controller.reset();
        platform::dispatch::mainQueue().sync([] {});
    }

    // A new backend, workspace and record, for the next case of a table.
    void restart() {
        // Only the updates inbox is renewed among the records. Origin lists, active origins and
        // states keep their earlier entries, and the clock keeps its time.
        TearDown();
        remote = std::make_shared<mr::InMemoryMediaRemote>(&center);
        workspace = std::make_shared<platform::workspace::InMemoryWorkspace>();
        updates = std::make_shared<WexTesting::Inbox<Update>>();
    }

    void makeController() {
        controller = std::make_unique<NowPlayingController>(NowPlayingController::Options{
            .mediaRemote = remote, .center = &center, .defaults = defaults.get(), .workspace = workspace, .clock = &clock});
        // This callback and the next two capture the fixture itself, so the controller must not
        // outlive it.
        controller->setAvailableOriginsChanged([this](const auto& list) { originLists.push(list); });
        controller->setActiveOriginChanged([this](std::int64_t id) { activeOrigins.push(id); });
        controller->setPlaybackStateChanged([this](std::int64_t id, std::uint32_t state) { states.push({id, state}); });
        // Captures the shared inbox by value instead of the fixture, which ties the callback to
        // the inbox of the current case.
        controller->setOriginNowPlayingInfoChanged(
            [updates = updates](const NowPlayingOriginData& origin, const auto& info, const auto& process, const auto& commands) {
                Update update{.origin = origin.id, .title = titleOf(info)};
                if (process) update.bundle = process->clientBundleIdentifier;
                if (info)
                    if (const auto* d = info->find(mr::kMRMediaRemoteNowPlayingInfoDuration)) update.duration = d->numberValue();
                if (commands) update.commands = commands->size();
                updates->push(update);
            });
    }

    void start() {
        // A test that needs the controller before activation can call makeController() itself;
        // that one is then kept.
        if (!controller) makeController();
        controller->activate();
    }

    // A valid client of this process.
    mr::MRNowPlayingClient client(const std::string& key, std::optional<std::int32_t> processIdentifier = std::nullopt) {
        // The key "music" gives the bundle identifier "org.example.music". Pass a
        // processIdentifier to stand for another process, for instance one that has ended.
        return {.key = key,
                .bundleIdentifier = "org.example." + key,
                .displayName = "Player " + key,
                .processIdentifier = processIdentifier.value_or(pid)};
    }

    // The queue holds one item at index 0, where the controller looks. Passing nullopt leaves the
    // duration key out altogether, which is the case the skip-backward check acts on.
    static mr::MRPlaybackQueue playing(const std::string& title, std::int64_t uniqueIdentifier,
                                       std::optional<double> duration = 200.0) {
        Value::Dictionary info{{std::string(mr::kMRMediaRemoteNowPlayingInfoTitle), Value(title)},
                               {std::string(mr::kMRMediaRemoteNowPlayingInfoUniqueIdentifier), Value(uniqueIdentifier)}};
        if (duration) info.set(std::string(mr::kMRMediaRemoteNowPlayingInfoDuration), Value(*duration));
        auto item = std::make_shared<mr::MRContentItem>(mr::MRContentItem{.identifier = title, .nowPlayingInfo = info});
        return {.currentIndex = 0, .items = {item}};
    }

    // What a client's player plays and supports: play and pause, and a song.
    void scriptPlayer(const std::string& key, const std::string& title = "", std::int64_t uniqueIdentifier = 1) {
        remote->setSupportedCommands(key, std::vector<mr::MRCommandInfo>{{.command = 0}, {.command = 1}});
        // An empty title becomes "Song " and the key. The unique identifier is 1 unless given, so
        // a test with several songs should pass its own.
        remote->setPlaybackQueue(key, playing(title.empty() ? "Song " + key : title, uniqueIdentifier));
    }

    // An origin with its device; remote origins are never held back by the gate.
    void addOrigin(std::int32_t id, bool local, const std::string& name = "Desk") {
        // The device identifier comes from the name, so two origins left with the default name
        // both get "device-Desk".
        remote->addOrigin({.uniqueIdentifier = id, .displayName = name, .isLocal = local},
                          mr::MRPairedDevice{.identifier = "device-" + name, .name = name, .deviceClass = 9});
    }

    // Lets pending main-queue work (refresh and check requests) arm its timers.
    static void flushMain() { platform::dispatch::mainQueue().sync([] {}); }

    // Waits until an update satisfies `match`; returns whether one did.
    template <class Match>
    bool waitForUpdate(Match match, std::chrono::milliseconds bound = 5s) {
        // Updates recorded before the call count too, so the match must be narrow enough not to
        // accept an older one. The second any_of tells a match from a wait that ran out.
        const auto got = updates->waitUntil(
            [&](const std::vector<Update>& all) { return std::any_of(all.begin(), all.end(), match); }, bound);
        return std::any_of(got.begin(), got.end(), match);
    }

    // Counts from the creation of the current backend, so restart() starts again from zero.
    std::size_t callCount(std::string_view function) const {
        const auto calls = remote->calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), function));
    }

    // Waits until the layer has been called `count` times with `function`.
    bool waitForCalls(std::string_view function, std::size_t count, std::chrono::milliseconds bound = 5s) {
        // The count is a total and not an increase: to wait for one more call, pass the earlier
        // count plus one.
        return WexTesting::waitUntil([&] { return callCount(function) >= count; }, bound);
    }

    // Waits until the calls stop changing for a moment (work done on the queues).
    void settle() {
        // Needs five equal readings in a row, 20 ms apart, so about 100 ms without a call. A new
        // call sets the tally back to zero.
        auto last = remote->calls().size();
        for (int quiet = 0; quiet < 5;) {
            std::this_thread::sleep_for(20ms);
            // Runs the queued main work before counting, so calls it makes are seen in this round.
            flushMain();
            const auto now = remote->calls().size();
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
    }
};

} // namespace WexNowPlaying::testing
