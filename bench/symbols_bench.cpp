// Symbols database: search latency (p50 and p99 of single searches, in
// microseconds) with and without a term, with variant and category filters and
// grouped, over a generated database of 8,000 symbols in 30 categories;
// searches per second from 8 threads; load time of the built-in database and
// of the generated one.

#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Symbols/WexSymbolsDatabase.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace WexFoundation;
using LodoFoundation::SoftwareVersion;
using Query = WexSymbolsDatabase::Query;
using Variant = WexSymbol::Variant;

constexpr int kSymbolCount = 8000;
constexpr int kCategoryCount = 30;

// The generated file, removed when the process ends.
struct GeneratedFile {
    std::filesystem::path path;
    ~GeneratedFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::filesystem::path& generatedFile() {
    static const GeneratedFile file{[] {
        const char* words[] = {"arrow", "heart", "person", "cloud", "bolt", "star", "bell", "tag", "folder", "gear"};
        const char* variants[] = {"", ".fill", ".circle", ".circle.fill", ".slash", ".square", ".rectangle.fill"};
        std::vector<WexSymbol> all;
        std::vector<WexSymbolCategory> categories(kCategoryCount + 1);
        categories[0] = {.id = "all", .iconName = "square.grid.2x2", .symbols = {}};
        for (int c = 1; c <= kCategoryCount; ++c) {
            categories[c] = {.id = "category" + std::to_string(c), .iconName = "square", .symbols = {}};
        }
        for (int i = 0; i < kSymbolCount; ++i) {
            const std::string id = std::string(words[i % 10]) + std::to_string(i / 70) + variants[i % 7];
            const int first = 1 + i % kCategoryCount;
            const int second = 1 + (i * 7) % kCategoryCount;
            const SoftwareVersion macOS{11 + i % 6, 0, 0};
            WexSymbol symbol(id, i % 50 == 0 ? std::optional<std::string>("restricted") : std::nullopt,
                             {.iOS = {14, 0, 0}, .tvOS = {14, 0, 0}, .macOS = macOS, .watchOS = {7, 0, 0}},
                             {categories[first].id, categories[second].id}, {id, words[(i + 3) % 10], "symbol"});
            categories[first].symbols.push_back(symbol);
            if (second != first) categories[second].symbols.push_back(symbol);
            categories[0].symbols.push_back(std::move(symbol));
        }
        const auto path = std::filesystem::temp_directory_path() / ("symbols_bench_" + std::to_string(getpid()));
        WexSymbolsDatabase::write(categories, path, WexSymbolsDatabase::Format::bplist,
                                  WexSymbolsCompressionAlgorithm::lzfse);
        return path;
    }()};
    return file.path;
}

const WexSymbolsDatabase& generated() {
    static const auto database = WexSymbolsDatabase::load(generatedFile(), WexSymbolsDatabase::Format::bplist,
                                                          WexSymbolsCompressionAlgorithm::lzfse);
    return *database;
}

// Times every search on its own and reports the median and 99th percentile.
template <class Search>
void measureLatency(benchmark::State& state, Search search) {
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(search());
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_SearchWithTerm(benchmark::State& state) {
    const auto& database = generated();
    const auto query = Query::fromStringLiteral("Heart3");
    measureLatency(state, [&] { return database.searchSymbols(query); });
}

void BM_SearchWithoutTerm(benchmark::State& state) {
    const auto& database = generated();
    const auto query = Query::make(std::nullopt, false, false);
    measureLatency(state, [&] { return database.searchSymbols(query); });
}

void BM_SearchVariantFilters(benchmark::State& state) {
    const auto& database = generated();
    const auto query = Query::fromMinOSVersion(SoftwareVersion{14, 0, 0}, {Variant::slash}, {Variant::fill}, false);
    measureLatency(state, [&] { return database.searchSymbols(query); });
}

void BM_SearchCategoryFilters(benchmark::State& state) {
    const auto& database = generated();
    const auto query = Query::make("bolt", true, true, {"category3"}, {"category1", "category2", "category3"});
    measureLatency(state, [&] { return database.searchSymbols(query); });
}

void BM_SearchGrouped(benchmark::State& state) {
    const auto& database = generated();
    const auto query = Query::make("star", true, false, {"all"});
    measureLatency(state, [&] { return database.searchGroupedSymbols(std::nullopt, query); });
}

// Searches per second across the threads.
void BM_SearchThroughput(benchmark::State& state) {
    const auto& database = generated();
    const auto query = Query::fromStringLiteral("cloud");
    for (auto _ : state) benchmark::DoNotOptimize(database.searchSymbols(query));
    state.SetItemsProcessed(state.iterations());
}

void BM_LoadGenerated(benchmark::State& state) {
    const auto& path = generatedFile();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            WexSymbolsDatabase::load(path, WexSymbolsDatabase::Format::bplist, WexSymbolsCompressionAlgorithm::lzfse));
    }
}

// What defaultDatabase() does on its first use, repeated.
void BM_LoadDefault(benchmark::State& state) {
    const auto path = Bundle::wexFoundation()->pathForResource("SFSymbols", "lzfse");
    if (!path) {
        state.SkipWithError("SFSymbols.lzfse is not built");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            WexSymbolsDatabase::load(*path, WexSymbolsDatabase::Format::bplist, WexSymbolsCompressionAlgorithm::lzfse));
    }
}

} // namespace

BENCHMARK(BM_SearchWithTerm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchWithoutTerm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchVariantFilters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchCategoryFilters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchGrouped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchThroughput)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadGenerated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDefault)->Unit(benchmark::kMicrosecond);
