// The center's handling of one origin report (container look-up, process
// check, the dictionary applied to the stored info, validity, comparison with
// the stored container), with and without 300 KB of artwork, against
// NowPlayingInfo::update of the same dictionary alone. Both run inside one
// main-queue turn. Target: at most 2x.

#include "BenchSummary.hpp"
#include "now-playing/center/NowPlayingCenter.hpp"
#include "now-playing/launcher/NowPlayingContentController.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/workspace/InMemoryWorkspace.hpp"
#include "platform/xpc/LoopbackBus.hpp"

#include <filesystem>

using namespace WexNowPlaying;
using WexBase::Value;

namespace {

Value::Dictionary dictionary(bool withArtwork) {
    Value::Dictionary info{{std::string(kNowPlayingInfoContentItemIdentifier), "item-1"},
                           {"kMRMediaRemoteNowPlayingInfoTitle", "A Song"},
                           {"kMRMediaRemoteNowPlayingInfoArtist", "Artist"},
                           {"kMRMediaRemoteNowPlayingInfoAlbum", "Album"},
                           {"kMRMediaRemoteNowPlayingInfoDuration", 215.5},
                           {"kMRMediaRemoteNowPlayingInfoElapsedTime", 12.0},
                           {std::string(kNowPlayingInfoInjectedPlaybackStateKey), 1}};
    if (withArtwork) {
        WexBase::Data art = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        art.resize(300 * 1024, 0x5A);
        info.set(std::string(kNowPlayingInfoArtworkData), std::move(art));
    }
    return info;
}

struct Rig {
    Rig() {
        std::filesystem::create_directories(folder);
        center = NowPlayingCenter::make(
            {.client = PlaybackRelayClient::make({.transport = bus->transportFactory(), .mainQueue = main}),
             .mainQueue = main,
             .workspace = std::make_shared<platform::workspace::InMemoryWorkspace>(),
             .contentController = NowPlayingContentController::make(
                 {.defaults = platform::defaults::Defaults::open("group", folder / "Preferences"), .isDovezMusicSupported = false}),
             .invalidationPoliciesEnabled = false,
             .isRunningInHelper = false,
             .isDovezMusicSupported = false});
    }
    // The push as the client hands it over, made once: the yardstick does not
    // copy its dictionary either.
    NowPlayingCenter::OriginUpdate push(const Value::Dictionary& info) const { return {origin, info, process, std::nullopt}; }
    void report(const NowPlayingCenter::OriginUpdate& update) {
        main.sync([&] { center->processOriginUpdate(update); });
    }
    void updateAlone(const Value::Dictionary& info) {
        main.sync([&] {
            NowPlayingInfo record = NowPlayingInfo::placeholder();
            benchmark::DoNotOptimize(record.update(info));
        });
    }

    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("now_playing_center_bench." + std::to_string(::getpid()));
    std::shared_ptr<platform::xpc::LoopbackBus> bus = platform::xpc::LoopbackBus::create();
    platform::dispatch::DispatchQueue main{"main"};
    NowPlayingOriginData origin{1, "This Computer", true,
                                NowPlayingDeviceData("DEV", "group", "pair", "PC", "Room", 1, "PC", "PC")};
    NowPlayingProcessData process{10, "org.example.Player", std::nullopt, "Player", 2, std::nullopt};
    std::shared_ptr<NowPlayingCenter> center;
};

Rig& rig() {
    static Rig* const shared = new Rig;
    return *shared;
}

// The summary finds runs by function name, so each case is a function of its own.
void BM_ProcessOriginUpdate(benchmark::State& state) {
    const auto update = rig().push(dictionary(false));
    for (auto _ : state) rig().report(update);
}
BENCHMARK(BM_ProcessOriginUpdate)->Unit(benchmark::kMicrosecond);

void BM_ProcessOriginUpdateWithArt(benchmark::State& state) {
    const auto update = rig().push(dictionary(true));
    for (auto _ : state) rig().report(update);
}
BENCHMARK(BM_ProcessOriginUpdateWithArt)->Unit(benchmark::kMicrosecond);

void BM_InfoUpdateAlone(benchmark::State& state) {
    const auto info = dictionary(false);
    for (auto _ : state) rig().updateAlone(info);
}
BENCHMARK(BM_InfoUpdateAlone)->Unit(benchmark::kMicrosecond);

void BM_InfoUpdateAloneWithArt(benchmark::State& state) {
    const auto info = dictionary(true);
    for (auto _ : state) rig().updateAlone(info);
}
BENCHMARK(BM_InfoUpdateAloneWithArt)->Unit(benchmark::kMicrosecond);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("processOriginUpdate / NowPlayingInfo::update, no art (target <= 2)", "BM_InfoUpdateAlone",
                       "BM_ProcessOriginUpdate");
    summary.printRatio("processOriginUpdate / NowPlayingInfo::update, 300 KB art (target <= 2)", "BM_InfoUpdateAloneWithArt",
                       "BM_ProcessOriginUpdateWithArt");
})
