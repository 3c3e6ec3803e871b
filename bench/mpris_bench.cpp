// The MPRIS backend's two costs that grow with players and their artwork:
// - one current item of the test player (a Position read on the bus, then the
//   player's metadata mapped into the info dictionary), against a bare
//   GetAll of the player's properties through sdbus-c++ with its Metadata
//   read out (target: at most 1.5 times the yardstick);
// - a 1 MB JPEG cover through the artwork loader (file read, size check,
//   decode, PNG encode), against gdk-pixbuf's decode and PNG save alone of the
//   same bytes (target: at most 1.1 times).

#include "BenchSummary.hpp"

#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/mediaremote/ArtworkLoader.hpp"
#include "platform/mediaremote/MprisMediaRemote.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sdbus-c++/sdbus-c++.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <csignal>
#include <unistd.h>

namespace {

using namespace platform::mediaremote;

constexpr auto kName = "org.mpris.MediaPlayer2.bench";
using Metadata = std::map<std::string, sdbus::Variant>;

// A private session bus with one test player holding a full track, for the whole run.
struct PlayerFixture {
    PlayerFixture() {
        bus = std::make_unique<WexTesting::PrivateSessionBus>(folder.path(), "");
        auto child = WexTesting::spawnWithOutput({WEXLO_TEST_PLAYER, kName, "--desktop-entry", "bench"});
        player = child.pid;
        WexTesting::readOutput(child.output, std::chrono::seconds(10), true);
        ::close(child.output);
        connection = sdbus::createSessionBusConnection();
        proxy = sdbus::createProxy(*connection, kName, "/org/mpris/MediaPlayer2");
        auto control = sdbus::createProxy(*connection, kName, "/org/wexlo/TestPlayer");
        control->callMethod("SetProperty")
            .onInterface("org.wexlo.TestPlayer.Control")
            .withArguments(std::string("Metadata"),
                           sdbus::Variant(Metadata{
                               {"mpris:trackid", sdbus::Variant(sdbus::ObjectPath("/org/example/track/42"))},
                               {"xesam:title", sdbus::Variant(std::string("A Song With A Title"))},
                               {"xesam:album", sdbus::Variant(std::string("An Album"))},
                               {"xesam:artist", sdbus::Variant(std::vector<std::string>{"One Artist", "Another"})},
                               {"xesam:url", sdbus::Variant(std::string("file:///music/song.flac"))},
                               {"mpris:length", sdbus::Variant(std::int64_t{241'000'000})}}));
        remote = std::make_unique<MprisMediaRemote>(MprisMediaRemote::Options{.center = &center});
        WexTesting::waitUntil([&] { return client() != nullptr; });
        path = MediaRemote::MRNowPlayingPlayerPathCreate(origin(), client(), std::nullopt);
    }
    ~PlayerFixture() {
        remote.reset();
        ::kill(player, SIGKILL);
        WexTesting::waitForExit(player, std::chrono::seconds(5));
        proxy.reset();
        connection.reset();
        bus->stop();
    }

    MROriginRef origin() {
        return std::make_shared<const MROrigin>(MROrigin{.uniqueIdentifier = kLocalOriginIdentifier, .isLocal = true});
    }
    MRNowPlayingClientRef client() {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<MRNowPlayingClientRef> found;
        remote->MRMediaRemoteGetNowPlayingClientForOrigin(origin(), queue, [&](const auto& answer) {
            std::lock_guard lock(mutex);
            found = answer.value() ? *answer.value() : nullptr;
            done.notify_one();
        });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return found.has_value(); });
        return *found;
    }

    WexTesting::TemporaryFolder folder;
    std::unique_ptr<WexTesting::PrivateSessionBus> bus;
    pid_t player = -1;
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IProxy> proxy;
    platform::dispatch::NotificationCenter center;
    platform::dispatch::DispatchQueue queue{"MprisBench"};
    std::unique_ptr<MprisMediaRemote> remote;
    MRPlayerPathRef path;
};

PlayerFixture& players() {
    static PlayerFixture fixture;
    return fixture;
}

void BM_CurrentItem(benchmark::State& state) {
    auto& fixture = players();
    std::mutex mutex;
    std::condition_variable done;
    for (auto _ : state) {
        bool finished = false;
        fixture.remote->MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync(
            fixture.path, MediaRemote::MRPlaybackQueueRequestCreateDefault(), fixture.queue,
            [&](const auto& answer) {
                benchmark::DoNotOptimize(
                    MediaRemote::MRPlaybackQueueGetContentItemAtOffset(answer.value() ? *answer.value() : nullptr, 0));
                std::lock_guard lock(mutex);
                finished = true;
                done.notify_one();
            });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
    }
}
BENCHMARK(BM_CurrentItem)->Repetitions(5)->UseRealTime();

void BM_GetAllYardstick(benchmark::State& state) {
    auto& fixture = players();
    for (auto _ : state) {
        std::map<std::string, sdbus::Variant> properties;
        fixture.proxy->callMethod("GetAll")
            .onInterface("org.freedesktop.DBus.Properties")
            .withArguments(std::string("org.mpris.MediaPlayer2.Player"))
            .storeResultsTo(properties);
        benchmark::DoNotOptimize(properties.at("Metadata").get<Metadata>());
    }
}
BENCHMARK(BM_GetAllYardstick)->Repetitions(5)->UseRealTime();

// A JPEG of noise near 1 MB, written once.
struct CoverFixture {
    CoverFixture() {
        const int side = 1150;
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, side, side);
        std::mt19937 random(7);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side * 3; ++x) pixels[y * stride + x] = static_cast<guchar>(random() & 0xff);
        gchar* buffer = nullptr;
        gsize size = 0;
        gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", "85", nullptr);
        bytes.assign(buffer, buffer + size);
        g_free(buffer);
        g_object_unref(pixbuf);
        path = folder.path() / "cover.jpg";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    WexTesting::TemporaryFolder folder;
    std::filesystem::path path;
    WexBase::Data bytes;
};

CoverFixture& cover() {
    static CoverFixture fixture;
    return fixture;
}

void BM_ArtworkLoader(benchmark::State& state) {
    auto& fixture = cover();
    ArtworkLoader loader;
    const auto url = "file://" + fixture.path.string();
    std::size_t iteration = 0;
    for (auto _ : state) {
        // A player of its own each time, so nothing comes from the cache.
        benchmark::DoNotOptimize(loader.load(std::to_string(iteration++), url));
    }
    state.counters["jpeg_bytes"] = static_cast<double>(fixture.bytes.size());
}
BENCHMARK(BM_ArtworkLoader)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PixbufYardstick(benchmark::State& state) {
    auto& fixture = cover();
    for (auto _ : state) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        gdk_pixbuf_loader_write(loader, fixture.bytes.data(), fixture.bytes.size(), nullptr);
        gdk_pixbuf_loader_close(loader, nullptr);
        gchar* buffer = nullptr;
        gsize size = 0;
        gdk_pixbuf_save_to_buffer(gdk_pixbuf_loader_get_pixbuf(loader), &buffer, &size, "png", nullptr, nullptr);
        benchmark::DoNotOptimize(buffer);
        g_free(buffer);
        g_object_unref(loader);
    }
}
BENCHMARK(BM_PixbufYardstick)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("current item / bare GetAll (target <= 1.5)", "BM_GetAllYardstick", "BM_CurrentItem");
    summary.printRatio("artwork loader / pixbuf decode and PNG save (target <= 1.1)", "BM_PixbufYardstick",
                       "BM_ArtworkLoader");
})
