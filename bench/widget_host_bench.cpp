// The widget host against yardsticks measured in the same run, offscreen on
// the software Qt Quick backend:
// - first frame of each widget (Batteries with seven rows and a group, Now
//   Playing playing) per family, made, drawn and shown until its first frame,
//   against an empty Qt Quick window of the same size (target: at most 4x),
//   with the resident memory the last window added;
// - the Now Playing widget's timeline() through the host's runtime (its
//   service provider and the helper's actions client) to a FakeHelper on a
//   private session bus, p50 and p99, against a bare call of the same member
//   with the same payload to it (target: at most 2x). The Batteries
//   timeline reads the device feeds, which the fake does not serve;
// - the CPU time of a running wexlo-widgets for 100 ReloadTimelines calls
//   against 1 call (each coalesced into one reload).

#include "BenchSummary.hpp"
#include "WidgetBenchSupport.hpp"

#include "WexloWidgetKitExtension/Host/WidgetEntryCache.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHostRuntime.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHostService.hpp"
#include "WexloWidgetKitExtension/Timelines/NowPlayingWidgetKitTimelineProvider.hpp"
#include "WexloWidgetKitExtension/Views/WidgetFamilySize.hpp"
#include "WexloWidgetKitExtension/Views/WidgetView.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexUI/DeviceActions/DeviceActionsWire.hpp"
#include "WexUI/TestSupport/FakeHelper.hpp"
#include "platform/xpc/XPCClient.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/SpawnedChild.hpp"

#include <QCoreApplication>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

using namespace WexloWidgetKitExtension;
using namespace std::chrono_literals;

namespace {

using QuickBench::spinUntil;

const WidgetFamily kFamilies[] = {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge,
                                  WidgetFamily::systemExtraLarge, WidgetFamily::systemExtraLargePortrait};

WexNowPlaying::NowPlayingInfo playingTrack() {
    WexNowPlaying::NowPlayingInfo info;
    info.id = "track";
    info.title = "A Long Title That Wraps Onto A Second Line";
    info.artist = "An Artist";
    info.playback.state = 1;
    info.playback.playbackRate = 1;
    return info;
}

WexUI::NowPlayingWidgetEntry playingEntry() { return {{}, playingTrack(), WexUI::NowPlayingWidgetTheme::artwork}; }

BatteriesWidgetKitRootView batteries(WidgetFamily family) {
    std::vector<WexUI::DeviceListViewModel> rows;
    for (int index = 0; index < 6; ++index) {
        WexFoundation::Device device;
        device.id = "device-" + std::to_string(index);
        device.kind = index == 0 ? WexFoundation::DeviceKind::headset : WexFoundation::DeviceKind::accessory;
        device.batteries = {WexFoundation::Battery(WexFoundation::Battery::Position::main, 0.1 + 0.15 * index, index == 2)};
        rows.emplace_back(device, std::nullopt, "Device " + std::to_string(index));
    }
    WexUI::DeviceGroup group{"Other Computer", {rows.back()}};
    rows.pop_back();
    return {{WexBase::Date{}, WexUI::BatteriesWidgetV2Data(rows, {group}, std::nullopt, true), false}, family};
}

NowPlayingWidgetKitRootView nowPlaying(WidgetFamily family) {
    NowPlayingWidgetKitEntry entry;
    entry.content = playingEntry();
    return {entry, family};
}

void BM_BatteriesFirstFrame(benchmark::State& state, WidgetFamily family) { WidgetBench::widgetFirstFrame(state, batteries(family)); }
void BM_NowPlayingFirstFrame(benchmark::State& state, WidgetFamily family) { WidgetBench::widgetFirstFrame(state, nowPlaying(family)); }
void BM_EmptyWindowFirstFrame(benchmark::State& state, WidgetFamily family) { WidgetBench::emptyFirstFrame(state, family); }

using WidgetBench::HelperFixture;

std::unique_ptr<HelperFixture> fixture;

HelperFixture& helperFixture() {
    if (!fixture) {
        fixture = std::make_unique<HelperFixture>("widget-host-bench", [](WexUI::FakeHelper& helper) {
            helper.setNowPlayingWidgetEntry(playingEntry());
        });
    }
    return *fixture;
}

void BM_NowPlayingTimeline(benchmark::State& state) {
    helperFixture();
    NowPlayingWidgetKitTimelineProvider provider;
    measureLatencyPercentiles(state, [&] {
        auto timeline = provider.timeline({}, WidgetFamily::systemSmall);
        if (!timeline.entries.at(0).content) state.SkipWithError("the fake helper's entry did not come");
        benchmark::DoNotOptimize(timeline);
    });
}

void BM_BareHelperRoundTrip(benchmark::State& state) {
    helperFixture();
    WidgetBench::bareHelperRoundTrip(state, WexUI::DeviceActionsWire::kNowPlayingFetchWidgetEntry,
                                     {WexUI::DeviceActionsWire::record(WexUI::NowPlayingWidgetEntryConfiguration{0, true})});
}

// CPU time of all the process's threads, in milliseconds: the first field
// of each thread's schedstat (nanoseconds on a CPU; the tick counts of
// /proc/<pid>/stat are too coarse for one reload).
double cpuMilliseconds(pid_t pid) {
    double nanoseconds = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double running = 0;
        if (schedstat >> running) nanoseconds += running;
    }
    return nanoseconds / 1e6;
}

// A running wexlo-widgets with one stored Now Playing widget on the
// fixture's bus; each iteration makes `calls` reload calls, waits for the
// one coalesced reload to reach the cache, and adds the host's CPU time.
void reloadCalls(benchmark::State& state, int calls) {
    auto& helper = helperFixture();
    const auto home = helper.folder / "home";
    std::filesystem::create_directories(home / "config");
    std::ofstream(home / "config" / "widgets.json")
        << R"({"instances": [{"id": "n1", "kind": "NowPlayingWidget", "family": "systemSmall", "intentValues": {}}]})";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const auto host = WexTesting::spawnWithOutput({WEXLO_WIDGETS_HOST});
    if (host.output >= 0) close(host.output);
    const WidgetEntryCache cache(home / "cache" / "widgets");
    platform::xpc::XPCClient client(WidgetHostService::address(), {});
    if (!spinUntil([&] {
            client.connect();
            return client.serviceObject().has_value() && cache.load("n1").has_value();
        })) {
        state.SkipWithError("the host did not start");
    }
    double cpu = 0;
    for (auto _ : state) {
        cache.remove("n1");
        const double before = cpuMilliseconds(host.pid);
        for (int call = 0; call < calls; ++call) {
            client.serviceObject()->call(std::string(WidgetHostService::kReloadTimelinesMember),
                                         {platform::xpc::XPCObject::string("NowPlayingWidget")}, 10s);
        }
        if (!spinUntil([&] { return cache.load("n1").has_value(); })) state.SkipWithError("no reload");
        cpu += cpuMilliseconds(host.pid) - before;
    }
    state.counters["host_cpu_ms"] = cpu / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    client.invalidate();
    kill(host.pid, SIGTERM);
    WexTesting::waitForExit(host.pid, 20s);
    std::filesystem::remove(home / "config" / "widgets.json");
}

void BM_OneReloadCall(benchmark::State& state) { reloadCalls(state, 1); }
void BM_HundredReloadCalls(benchmark::State& state) { reloadCalls(state, 100); }

const char* familyName(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::systemSmall: return "small";
    case WidgetFamily::systemMedium: return "medium";
    case WidgetFamily::systemLarge: return "large";
    case WidgetFamily::systemExtraLarge: return "extraLarge";
    default: return "extraLargePortrait";
    }
}

void registerBenchmarks() {
    for (const auto family : kFamilies) {
        const std::string name = familyName(family);
        benchmark::RegisterBenchmark(("BM_EmptyWindowFirstFrame/" + name).c_str(), BM_EmptyWindowFirstFrame, family)
            ->Unit(benchmark::kMillisecond)->Iterations(20);
        benchmark::RegisterBenchmark(("BM_BatteriesFirstFrame/" + name).c_str(), BM_BatteriesFirstFrame, family)
            ->Unit(benchmark::kMillisecond)->Iterations(20);
        benchmark::RegisterBenchmark(("BM_NowPlayingFirstFrame/" + name).c_str(), BM_NowPlayingFirstFrame, family)
            ->Unit(benchmark::kMillisecond)->Iterations(20);
    }
    benchmark::RegisterBenchmark("BM_BareHelperRoundTrip", BM_BareHelperRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(300);
    benchmark::RegisterBenchmark("BM_NowPlayingTimeline", BM_NowPlayingTimeline)->Unit(benchmark::kMicrosecond)->Iterations(300);
    benchmark::RegisterBenchmark("BM_OneReloadCall", BM_OneReloadCall)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("BM_HundredReloadCalls", BM_HundredReloadCalls)->Unit(benchmark::kMillisecond)->Iterations(5);
}

} // namespace

int main(int argc, char** argv) {
    registerBenchmarks();
    return QuickBench::runOffscreenBenchmarks(argc, argv, [](const BenchSummary& summary) {
        for (const auto family : kFamilies) {
            const std::string name = familyName(family);
            summary.printRatio("first frame, Batteries / empty window, " + name + " (target <= 4)",
                               "BM_EmptyWindowFirstFrame/" + name, "BM_BatteriesFirstFrame/" + name);
            summary.printRatio("first frame, Now Playing / empty window, " + name + " (target <= 4)",
                               "BM_EmptyWindowFirstFrame/" + name, "BM_NowPlayingFirstFrame/" + name);
            const auto empty = summary.counter("BM_EmptyWindowFirstFrame/" + name, "resident_KiB");
            const auto battery = summary.counter("BM_BatteriesFirstFrame/" + name, "resident_KiB");
            const auto playing = summary.counter("BM_NowPlayingFirstFrame/" + name, "resident_KiB");
            if (empty && battery && playing) {
                std::printf("resident memory added by one window, %s: empty %.0f KiB, Batteries %.0f KiB, Now Playing %.0f KiB\n",
                            name.c_str(), *empty, *battery, *playing);
            }
        }
        summary.printCounterRatio("timeline() p50 / bare round trip p50 (target <= 2)", "BM_BareHelperRoundTrip",
                          "BM_NowPlayingTimeline", "p50_us");
        summary.printCounterRatio("timeline() p99 / bare round trip p99 (target <= 2)", "BM_BareHelperRoundTrip",
                          "BM_NowPlayingTimeline", "p99_us");
        summary.printCounterRatio("host CPU, 100 reload calls / 1 call", "BM_OneReloadCall", "BM_HundredReloadCalls", "host_cpu_ms");
        fixture.reset();
    });
}
