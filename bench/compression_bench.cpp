// Compression and decompression throughput of each filter algorithm through
// the symbols database helpers, with pages of 128 bytes (what the database
// uses) and of 64 KiB. The input is 1 MiB of symbol-table-like text.

#include "WexFoundation/Symbols/DataCompression.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using WexFoundation::Data;
using WexFoundation::WexSymbolsCompressionAlgorithm;

const Data& sample() {
    static const Data data = [] {
        Data out;
        for (int i = 0; out.size() < (1u << 20); ++i) {
            const std::string line = "symbol." + std::to_string(i * 7919 % 100003) +
                                     ".fill\tcategory " + std::to_string(i % 31) + "\tmacOS 14." + std::to_string(i % 6) +
                                     "\tkeywords: battery, headset, case\n";
            out.insert(out.end(), line.begin(), line.end());
        }
        out.resize(1u << 20);
        return out;
    }();
    return data;
}

void report(benchmark::State& state, const char* direction) {
    const auto algorithm = static_cast<WexSymbolsCompressionAlgorithm>(state.range(0));
    state.SetLabel(std::string(direction) + " " + std::string(WexFoundation::rawValue(algorithm)) + " page " +
                   std::to_string(state.range(1)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}

void BM_Compress(benchmark::State& state) {
    const auto algorithm = static_cast<WexSymbolsCompressionAlgorithm>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(WexFoundation::wf_compressed(sample(), algorithm, state.range(1)));
    report(state, "compress");
}

void BM_Decompress(benchmark::State& state) {
    const auto algorithm = static_cast<WexSymbolsCompressionAlgorithm>(state.range(0));
    const Data compressed = WexFoundation::wf_compressed(sample(), algorithm, 65536);
    for (auto _ : state) benchmark::DoNotOptimize(WexFoundation::wf_decompressed(compressed, algorithm, state.range(1)));
    report(state, "decompress");
}

void algorithmsAndPages(benchmark::internal::Benchmark* benchmark) {
    for (const auto algorithm : {WexSymbolsCompressionAlgorithm::lz4, WexSymbolsCompressionAlgorithm::zlib,
                                 WexSymbolsCompressionAlgorithm::lzma, WexSymbolsCompressionAlgorithm::lzfse}) {
        for (const int page : {128, 65536}) benchmark->Args({static_cast<int>(algorithm), page});
    }
    benchmark->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Compress)->Apply(algorithmsAndPages);
BENCHMARK(BM_Decompress)->Apply(algorithmsAndPages);
