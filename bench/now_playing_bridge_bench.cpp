// The now-playing bridge under a storm of player signals: the test player
// emits 1,000 PropertiesChanged a second for 5 s while the bridge follows it
// on the MPRIS backend; once with the same value each time (as chatty players
// do), once alternating playing and paused (every signal a change).
// Measured: the process's CPU time spent on following the storm, against a
// bare sd-bus match handler that only counts the same signals (yardstick);
// the driving thread's own CPU time in the same run (the control calls that
// make the player emit) is taken off both. The measured runs log as a
// process does by default (debug lines off); a separate run with a log sink
// (which takes every level) counts refresh runs and layer requests. Counted
// too: signals, updates and playback-state changes (the controller has a
// handler for these, as the helper does). Target: at most 3 times the
// yardstick. The MPRIS layer alone under the changing storm shows which
// share is the bridge's.

#include "BenchSummary.hpp"

#include "now-playing/bridge/NowPlayingController.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/log/Logger.hpp"
#include "platform/mediaremote/MprisMediaRemote.hpp"
#include "platform/workspace/InMemoryWorkspace.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace mr = platform::mediaremote;
using Metadata = std::map<std::string, sdbus::Variant>;

constexpr auto kName = "org.mpris.MediaPlayer2.storm";
constexpr int kSignalsPerSecond = 1000;
constexpr auto kStorm = 5s;
constexpr auto kDrain = 500ms;

// The CPU time of the process (RUSAGE_SELF) or of the calling thread.
double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A private bus with one playing test player, for the whole run.
struct StormFixture {
    StormFixture() {
        bus = std::make_unique<WexTesting::PrivateSessionBus>(folder.path(), "");
        auto child = WexTesting::spawnWithOutput({WEXLO_TEST_PLAYER, kName, "--identity", "Storm", "--desktop-entry",
                                                  "org.example.Storm"});
        player = child.pid;
        WexTesting::readOutput(child.output, std::chrono::seconds(10), true);
        ::close(child.output);
        driverConnection = sdbus::createSessionBusConnection();
        control = sdbus::createProxy(*driverConnection, kName, "/org/wexlo/TestPlayer");
        set("Metadata", sdbus::Variant(Metadata{{"mpris:trackid", sdbus::Variant(sdbus::ObjectPath("/track/1"))},
                                                {"xesam:title", sdbus::Variant(std::string("Storm"))},
                                                {"mpris:length", sdbus::Variant(std::int64_t{200'000'000})}}));
        set("PlaybackStatus", sdbus::Variant(std::string("Playing")));
    }
    ~StormFixture() {
        ::kill(player, SIGKILL);
        WexTesting::waitForExit(player, std::chrono::seconds(5));
        control.reset();
        driverConnection.reset();
        bus->stop();
    }

    void set(const std::string& name, const sdbus::Variant& value) {
        control->callMethod("SetProperty").onInterface("org.wexlo.TestPlayer.Control").withArguments(name, value);
    }

    // The storm: one PlaybackStatus signal per tick, the same value or, when
    // alternating, playing and paused in turn (ending playing).
    // Gives the CPU time the driving thread spent on it, which the callers
    // take off the process's: what is left is the followers' work alone.
    double storm(bool alternating = false) {
        const auto before = cpuSeconds(RUSAGE_THREAD);
        const auto tick = std::chrono::microseconds(1'000'000 / kSignalsPerSecond);
        auto next = std::chrono::steady_clock::now();
        const auto end = next + kStorm;
        const sdbus::Variant playing(std::string("Playing"));
        const sdbus::Variant paused(std::string("Paused"));
        for (std::size_t count = 0; next < end; ++count) {
            set("PlaybackStatus", alternating && count % 2 == 0 ? paused : playing);
            next += tick;
            std::this_thread::sleep_until(next);
        }
        set("PlaybackStatus", playing);
        const auto spent = cpuSeconds(RUSAGE_THREAD) - before;
        std::this_thread::sleep_for(kDrain);
        return spent;
    }

    WexTesting::TemporaryFolder folder;
    std::unique_ptr<WexTesting::PrivateSessionBus> bus;
    pid_t player = -1;
    std::unique_ptr<sdbus::IConnection> driverConnection;
    std::unique_ptr<sdbus::IProxy> control;
};

StormFixture& fixture() {
    static StormFixture storm;
    return storm;
}

void BM_DriverAlone(benchmark::State& state) {
    auto& storm = fixture();
    for (auto _ : state) {
        state.SetIterationTime(storm.storm());
    }
}
BENCHMARK(BM_DriverAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareMatchYardstick(benchmark::State& state) {
    auto& storm = fixture();
    for (auto _ : state) {
        std::atomic<std::size_t> signals{0};
        auto connection = sdbus::createSessionBusConnection();
        auto match = connection->addMatch(
            "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
            "path='/org/mpris/MediaPlayer2'",
            [&](sdbus::Message&) { signals.fetch_add(1, std::memory_order_relaxed); });
        connection->enterEventLoopAsync();
        const auto before = cpuSeconds();
        const auto driver = storm.storm();
        const auto spent = cpuSeconds() - before - driver;
        connection->leaveEventLoop();
        state.SetIterationTime(std::max(spent, 1e-6));
        state.counters["signals"] = static_cast<double>(signals.load());
    }
}
BENCHMARK(BM_BareMatchYardstick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// With counted, a log sink counts refresh runs and layer requests from the
// bridge's debug lines, which it then builds.
void followStorm(benchmark::State& state, bool alternating, bool counted = false) {
    auto& storm = fixture();
    for (auto _ : state) {
        std::atomic<std::size_t> refreshes{0}, requests{0}, updates{0}, stateChanges{0};
        if (counted) {
            platform::log::setSinkForTesting([&](const platform::log::Entry& entry) {
                if (entry.message == "_refresh") refreshes.fetch_add(1, std::memory_order_relaxed);
                else if (entry.message.starts_with("Received playback state callback") ||
                         entry.message.starts_with("Received supported commands response"))
                    requests.fetch_add(1, std::memory_order_relaxed);
            });
        }
        platform::dispatch::NotificationCenter center;
        auto defaults = platform::defaults::Defaults::open("bench", storm.folder.path());
        auto remote = std::make_shared<mr::MprisMediaRemote>(mr::MprisMediaRemote::Options{.center = &center});
        auto controller = std::make_unique<WexNowPlaying::NowPlayingController>(WexNowPlaying::NowPlayingController::Options{
            .mediaRemote = remote,
            .center = &center,
            .defaults = defaults.get(),
            .workspace = std::make_shared<platform::workspace::InMemoryWorkspace>()});
        controller->setOriginNowPlayingInfoChanged(
            [&](const auto&, const auto&, const auto&, const auto&) { updates.fetch_add(1, std::memory_order_relaxed); });
        // As the helper does: without a handler each change logs a fault line.
        controller->setPlaybackStateChanged(
            [&](std::int64_t, std::uint32_t) { stateChanges.fetch_add(1, std::memory_order_relaxed); });
        controller->activate();
        WexTesting::waitUntil([&] { return updates.load() > 0; }, 10s);
        const auto startRefreshes = refreshes.load();
        const auto startRequests = requests.load();
        const auto startUpdates = updates.load();
        const auto startStateChanges = stateChanges.load();
        const auto before = cpuSeconds();
        const auto driver = storm.storm(alternating);
        const auto spent = cpuSeconds() - before - driver;
        state.SetIterationTime(std::max(spent, 1e-6));
        if (counted) {
            state.counters["refresh_runs"] = static_cast<double>(refreshes.load() - startRefreshes);
            state.counters["layer_requests"] = static_cast<double>(requests.load() - startRequests);
        }
        state.counters["updates"] = static_cast<double>(updates.load() - startUpdates);
        state.counters["state_changes"] = static_cast<double>(stateChanges.load() - startStateChanges);
        controller.reset();
        remote.reset();
        platform::log::setSinkForTesting({});
    }
}
// The MPRIS backend alone, asked for the same notifications, with nobody
// listening: the share of the storm that is the layer's own.
void BM_LayerAlternating(benchmark::State& state) {
    auto& storm = fixture();
    for (auto _ : state) {
        platform::dispatch::NotificationCenter center;
        auto remote = std::make_shared<mr::MprisMediaRemote>(mr::MprisMediaRemote::Options{.center = &center});
        remote->MRMediaRemoteSetWantsOriginChangeNotifications(true);
        remote->MRMediaRemoteSetWantsNowPlayingNotifications(true);
        remote->MRMediaRemoteSetWantsSupportedCommandsChangedNotifications(true);
        std::this_thread::sleep_for(500ms);
        const auto before = cpuSeconds();
        const auto driver = storm.storm(true);
        state.SetIterationTime(std::max(cpuSeconds() - before - driver, 1e-6));
    }
}
BENCHMARK(BM_LayerAlternating)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BridgeUnchanged(benchmark::State& state) { followStorm(state, false); }
BENCHMARK(BM_BridgeUnchanged)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BridgeAlternating(benchmark::State& state) { followStorm(state, true); }
BENCHMARK(BM_BridgeAlternating)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same with the counting sink; not part of any ratio.
void BM_BridgeAlternatingCounted(benchmark::State& state) { followStorm(state, true, true); }
BENCHMARK(BM_BridgeAlternatingCounted)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("bridge / bare match handler, CPU over a 5 s storm of 1,000 unchanged signals a second "
                       "(target <= 3)",
                       "BM_BareMatchYardstick", "BM_BridgeUnchanged");
    summary.printRatio("bridge / bare match handler, CPU over a 5 s storm of 1,000 playing-paused changes a second "
                       "(target <= 3)",
                       "BM_BareMatchYardstick", "BM_BridgeAlternating");
    summary.printRatio("bridge / the MPRIS layer alone, playing-paused storm", "BM_LayerAlternating",
                       "BM_BridgeAlternating");
})
