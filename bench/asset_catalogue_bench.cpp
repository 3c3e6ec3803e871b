// AssetManifest::asset(matching:) on catalogues of 100, 1,000 and 10,000
// entries, for a query that finds an entry three quarters down the scan
// (hit) and one that finds none (miss). Yardstick: the same tests over a
// plain vector sorted once by generation, scanned in full. Target: at most
// 1.5 times the yardstick; the summary prints each ratio.

#include "WexCore/DeviceAssets/AssetManifest.hpp"

#include "BenchSummary.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using WexCore::AssetManifest;
using WexCore::AssetQuery;
using WexCore::SharingDeviceAsset;

// Entries of generations 1 to 3 over many models and colours, some with
// cover-glass colours, in no particular order.
std::vector<SharingDeviceAsset> catalogueEntries(std::size_t count) {
    std::vector<SharingDeviceAsset> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        SharingDeviceAsset entry;
        // Versions cycle 1, 2, 3 with i, while the model changes after four entries and the colour
        // cycles 0 to 3. Model and colour together are therefore unique: i is four times the model
        // number plus the colour.
        entry.compatibilityVersion = static_cast<std::int64_t>(i % 3 + 1);
        entry.model = "Device" + std::to_string(i / 4) + ",1";
        entry.color = static_cast<std::int64_t>(i % 4);
        if (i % 5 == 0) entry.coverGlassColor = 2;
        entry.url = "https://assets.example.org/" + std::to_string(i) + ".zip";
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A generation-2 entry about three quarters down the scan order.
AssetQuery hitQuery(std::size_t count) {
    // For count 1000, target is 1000 - 125 = 875 and 875 % 12 is 11, so i becomes 865: version 865
    // % 3 + 1 = 2, model Device216,1, colour 1. Rounding down to a multiple of 12, which both 3
    // and 4 divide, fixes version 2 and colour 1 for each size.
    const std::size_t target = count - count / 8;
    std::size_t i = target - target % 12 + 1; // i % 3 == 1: generation 2
    AssetQuery query;
    query.compatibilityVersion = 2;
    // Upper case here against "Device" in the catalogue: only a comparison that ignores case finds
    // the entry.
    query.model = "DEVICE" + std::to_string(i / 4) + ",1";
    query.color = static_cast<std::int64_t>(i % 4);
    return query;
}

// Version 2 and colour 1 both occur in the catalogue, so the model alone makes this query fail and
// no entry can end the scan early.
AssetQuery missQuery() {
    AssetQuery query;
    query.compatibilityVersion = 2;
    query.model = "Unknown9,9";
    query.color = 1;
    return query;
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the first argument is folded, so the second must already be in lower case. The size test
// comes first because std::equal gets no end for the second range and would read past a shorter
// one.
bool sameLetters(std::string_view entry, std::string_view lowered) {
    return entry.size() == lowered.size() &&
           std::equal(entry.begin(), entry.end(), lowered.begin(), [](char x, char y) { return lowerASCII(x) == y; });
}

// The yardstick: one scan of a vector sorted once, with the same tests.
std::optional<SharingDeviceAsset> plainScan(const std::vector<SharingDeviceAsset>& sorted, const AssetQuery& query) {
    std::string lowered = query.model;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), lowerASCII);
    for (const auto& entry : sorted) {
        // Equal and older versions pass. With the vector sorted newest first, the first entry to
        // pass every test is also the newest one allowed: query version 2 skips the 3s and meets
        // the 2s before the 1s.
        if (entry.compatibilityVersion > query.compatibilityVersion) continue;
        const std::string_view model = entry.model;
        // A model also fits with "-v2" appended, so "Device5,1-v2" answers a query for
        // "device5,1". The length test ahead of it keeps both substr calls within the string.
        const bool fits = sameLetters(model, lowered) || (model.size() == lowered.size() + 3 &&
                                                          sameLetters(model.substr(0, lowered.size()), lowered) &&
                                                          sameLetters(model.substr(lowered.size()), "-v2"));
        if (!fits) continue;
        if (entry.color != query.color || entry.isForEngagement != query.isForEngagement) continue;
        // The last three filters apply only when the query sets them. Both queries here leave them
        // unset, so any value in the entry passes.
        if (query.shouldPrefetch && *query.shouldPrefetch != entry.shouldPrefetch) continue;
        if (query.coverGlassColor && entry.coverGlassColor != query.coverGlassColor) continue;
        if (query.housingColor && entry.housingColor != query.housingColor) continue;
        return entry;
    }
    return std::nullopt;
}

template <std::size_t Count, bool Hit>
void BM_AssetMatching(benchmark::State& state) {
    const AssetManifest catalogue(catalogueEntries(Count));
    const AssetQuery query = Hit ? hitQuery(Count) : missQuery();
    // Checked once before timing, since a wrong answer would time a different path. An error set
    // before the loop keeps the loop from running.
    if (catalogue.asset(query).has_value() != Hit) state.SkipWithError("unexpected answer");
    for (auto _ : state)
        benchmark::DoNotOptimize(catalogue.asset(query));
}

template <std::size_t Count, bool Hit>
void BM_PlainScanYardstick(benchmark::State& state) {
    auto sorted = catalogueEntries(Count);
    // Stability matters: entries of equal version keep their catalogue order, which decides the
    // one found first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.compatibilityVersion > b.compatibilityVersion; });
    const AssetQuery query = Hit ? hitQuery(Count) : missQuery();
    const AssetManifest catalogue(catalogueEntries(Count));
    // The whole answers are compared, not just their presence. Two empty answers are equal too, so
    // the Hit test is still needed to catch a hit query that finds nothing.
    if (plainScan(sorted, query) != catalogue.asset(query) || catalogue.asset(query).has_value() != Hit) {
        state.SkipWithError("the yardstick answers otherwise");
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(plainScan(sorted, query));
}

} // namespace

BENCHMARK_TEMPLATE(BM_AssetMatching, 100, true);
BENCHMARK_TEMPLATE(BM_PlainScanYardstick, 100, true);
BENCHMARK_TEMPLATE(BM_AssetMatching, 100, false);
BENCHMARK_TEMPLATE(BM_PlainScanYardstick, 100, false);
BENCHMARK_TEMPLATE(BM_AssetMatching, 1000, true);
BENCHMARK_TEMPLATE(BM_PlainScanYardstick, 1000, true);
BENCHMARK_TEMPLATE(BM_AssetMatching, 1000, false);
BENCHMARK_TEMPLATE(BM_PlainScanYardstick, 1000, false);
BENCHMARK_TEMPLATE(BM_AssetMatching, 10000, true);
BENCHMARK_TEMPLATE(BM_PlainScanYardstick, 10000, true);
BENCHMARK_TEMPLATE(BM_AssetMatching, 10000, false);
BENCHMARK_TEMPLATE(BM_PlainScanYardstick, 10000, false);

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    for (const char* size : {"100", "1000", "10000"}) {
        for (const char* hit : {"true", "false"}) {
            // Must spell the registered name exactly, with the space after the comma, as in
            // "BM_AssetMatching<100, true>".
            const std::string args = std::string("<") + size + ", " + hit + ">";
            summary.printRatio(std::string("catalogue / yardstick, ") + size + (hit[0] == 't' ? " hit" : " miss") +
                                   " (target <= 1.5)",
                               "BM_PlainScanYardstick" + args, "BM_AssetMatching" + args);
        }
    }
})
