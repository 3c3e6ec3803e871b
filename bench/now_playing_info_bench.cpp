// The now-playing item's update from an info dictionary that carries 300 KB
// of artwork: unchanged (against a memcmp of the artwork, target <= 1.5x)
// and changed (against one SHA-256 of the artwork, target <= 1.2x); and the
// XPC payload of an info dictionary against a binary property list of the
// same value tree.

#include "BenchSummary.hpp"

#include "now-playing/model/NowPlayingInfo.hpp"

#include "WexFoundation/XPC/XPCValue.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "platform/crypto/Crypto.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using WexBase::Value;
using WexNowPlaying::NowPlayingInfo;

constexpr std::size_t kArtworkSize = 300 * 1024;

// The bytes depend only on the index and the seed, so equal seeds give equal artwork in separate
// buffers. Seeds 1 and 2 share the eight header bytes and differ in every byte after them: at
// index 8, 8 * 31 + seed gives 249 and 250.
WexBase::Data artwork(std::uint8_t seed) {
    WexBase::Data bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    bytes.resize(kArtworkSize);
    for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return bytes;
}

// Everything except the artwork is fixed, the item identifier included, so two dictionaries made
// here differ only when their artwork does.
Value::Dictionary info(WexBase::Data art) {
    return Value::Dictionary{
        {std::string(WexNowPlaying::kNowPlayingInfoContentItemIdentifier), "item-1"},
        {"kMRMediaRemoteNowPlayingInfoTitle", "Title"},
        {"kMRMediaRemoteNowPlayingInfoArtist", "Artist"},
        {"kMRMediaRemoteNowPlayingInfoAlbum", "Album"},
        {"kMRMediaRemoteNowPlayingInfoDuration", 240.0},
        {"kMRMediaRemoteNowPlayingInfoElapsedTime", 12.0},
        {"kMRMediaRemoteNowPlayingInfoPlaybackRate", 1.0},
        {"kNowPlayingInfoInjectedPlaybackStateKey", 1},
        {"kNowPlayingInfoInjectedStartTimeKey", 780000000.0},
        {"kNowPlayingInfoInjectedMediaTypeKey", 1},
        {"kNowPlayingInfoInjectedMediaSubtypeKey", 1},
        {std::string(WexNowPlaying::kNowPlayingInfoArtworkData), std::move(art)},
    };
}

void BM_ArtworkMemcmp(benchmark::State& state) {
    // Two separate buffers with equal content: the comparison finds no early difference and has to
    // cover the full length.
    const auto a = artwork(1);
    const auto b = artwork(1);
    for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), a.size()));
}
BENCHMARK(BM_ArtworkMemcmp);

void BM_UpdateUnchanged(benchmark::State& state) {
    const auto dictionary = info(artwork(1));
    NowPlayingInfo record = NowPlayingInfo::placeholder();
    // The first update fills the placeholder outside the timed loop, so every timed update meets
    // values the record already holds.
    record.update(dictionary);
    for (auto _ : state) {
        // update() returns true when the record changed; here that would mean the loop is timing
        // the wrong path, so the run is reported as an error.
        if (record.update(dictionary)) {
            state.SkipWithError("an unchanged dictionary changed the record");
            break;
        }
    }
}
BENCHMARK(BM_UpdateUnchanged);

void BM_ArtworkSHA256(benchmark::State& state) {
    const auto a = artwork(1);
    for (auto _ : state) benchmark::DoNotOptimize(platform::crypto::sha256(a));
}
BENCHMARK(BM_ArtworkSHA256);

void BM_UpdateChanged(benchmark::State& state) {
    const Value::Dictionary dictionaries[] = {info(artwork(1)), info(artwork(2))};
    NowPlayingInfo record = NowPlayingInfo::placeholder();
    // Starting from the second dictionary makes the first timed update, with index 0, a real
    // change.
    record.update(dictionaries[1]);
    std::size_t next = 0;
    for (auto _ : state) {
        if (!record.update(dictionaries[next])) {
            state.SkipWithError("new artwork did not change the record");
            break;
        }
        // The index runs 0, 1, 0, 1, so each update brings artwork other than the one just
        // applied.
        next ^= 1;
    }
}
BENCHMARK(BM_UpdateChanged);

void BM_InfoPropertyList(benchmark::State& state) {
    // Built before the loop, so only the serialization is timed.
    const Value tree = info(artwork(1));
    for (auto _ : state) benchmark::DoNotOptimize(WexBase::ValuePropertyList::write(tree, WexBase::PropertyListFormat::binary));
}
BENCHMARK(BM_InfoPropertyList);

void BM_InfoPayload(benchmark::State& state) {
    const auto dictionary = info(artwork(1));
    for (auto _ : state) benchmark::DoNotOptimize(WexFoundation::XPCValue<Value::Dictionary>::toXPC(dictionary));
}
BENCHMARK(BM_InfoPayload);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    // The yardstick's name comes first and the measured one second, the reverse of the label. The
    // names are plain strings and must match the registered functions.
    summary.printRatio("update unchanged / memcmp of the artwork (target <= 1.5)", "BM_ArtworkMemcmp", "BM_UpdateUnchanged");
    summary.printRatio("update changed / SHA-256 of the artwork (target <= 1.2)", "BM_ArtworkSHA256", "BM_UpdateChanged");
    summary.printRatio("info payload / binary property list of the same tree", "BM_InfoPropertyList", "BM_InfoPayload");
})
