// Compression and decompression throughput of each filter algorithm through
// the symbols database helpers, with pages of 128 bytes (what the database
// uses) and of 64 KiB. The input is 1 MiB of symbol-table-like text. Our
// LZFSE encoder writes LZVN and raw blocks only.
//
// The FSE blocks ("bvx2") are measured on a 16 MiB stream of mixed text
// written by an independent encoder, read from the shared test data beside
// the source tree (or from $WEXLO_LZFSE_LARGE, the path of the .lzfse file):
// decoded at once, and through InputFilter fed in 64 KiB pieces and read in
// 64 KiB pages. Yardstick: zlib's inflate of the same text compressed at
// level 6, through the same one-shot call. Skipped with a message when the
// file is absent.

#include "BenchSummary.hpp"

#include "WexFoundation/Symbols/DataCompression.hpp"
#include "platform/compression/Compression.hpp"
#include "platform/compression/InputFilter.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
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

namespace compression = platform::compression;

constexpr std::size_t kLargePlainSize = 16u << 20;
constexpr std::size_t kLargePiece = 64u << 10;

std::string largeStreamPath() {
    if (const char* path = std::getenv("WEXLO_LZFSE_LARGE")) return path;
    return WEXLO_SOURCE_DIR "/../shared/testdata/lzfse-large/mixed-16m.lzfse";
}

struct LargeStream {
    compression::Bytes lzfse;
    compression::Bytes zlib;
};

// The stream and the zlib form of its text; nullopt (with the reason in
// `failure`) when the file is absent or does not decode to 16 MiB.
const std::optional<LargeStream>& largeStream(std::string& failure) {
    static std::string reason;
    static const std::optional<LargeStream> stream = []() -> std::optional<LargeStream> {
        const std::string path = largeStreamPath();
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            reason = path + " is absent (set WEXLO_LZFSE_LARGE to the .lzfse file): the FSE path is not measured";
            return std::nullopt;
        }
        LargeStream large{compression::Bytes(std::istreambuf_iterator<char>(in), {}), {}};
        const auto plain = compression::decompressBlock(compression::Algorithm::lzfse, large.lzfse, kLargePlainSize);
        large.zlib = compression::compressBlock(compression::Algorithm::zlib, plain);
        return large;
    }();
    failure = reason;
    return stream;
}

const LargeStream* largeStreamOrSkip(benchmark::State& state) {
    std::string failure;
    try {
        if (const auto& stream = largeStream(failure)) return &*stream;
    } catch (const compression::CompressionError& error) {
        failure = std::string("the large stream does not decode: ") + error.what();
    }
    state.SkipWithError(failure.c_str());
    return nullptr;
}

void BM_LzfseFseOneShot(benchmark::State& state) {
    const auto* large = largeStreamOrSkip(state);
    if (!large) return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            compression::decompressBlock(compression::Algorithm::lzfse, large->lzfse, kLargePlainSize));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargePlainSize));
}

void BM_LzfseFseStreaming(benchmark::State& state) {
    const auto* large = largeStreamOrSkip(state);
    if (!large) return;
    compression::Bytes out;
    out.reserve(kLargePlainSize);
    for (auto _ : state) {
        std::size_t position = 0;
        compression::InputFilter filter(compression::FilterOperation::decompress,
                                        compression::FilterAlgorithm::lzfse, kLargePiece, [&](std::size_t most) {
                                            const compression::ByteView piece(
                                                large->lzfse.data() + position,
                                                std::min(most, large->lzfse.size() - position));
                                            position += piece.size();
                                            return piece;
                                        });
        out.clear();
        while (const auto page = filter.readData(kLargePiece)) out.insert(out.end(), page->begin(), page->end());
        if (out.size() != kLargePlainSize) state.SkipWithError("the streamed output has the wrong size");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargePlainSize));
}

void BM_ZlibInflateSameText(benchmark::State& state) {
    const auto* large = largeStreamOrSkip(state);
    if (!large) return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(compression::decompressBlock(compression::Algorithm::zlib, large->zlib, kLargePlainSize));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargePlainSize));
}

} // namespace

BENCHMARK(BM_Compress)->Apply(algorithmsAndPages);
BENCHMARK(BM_Decompress)->Apply(algorithmsAndPages);
BENCHMARK(BM_LzfseFseOneShot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzfseFseStreaming)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateSameText)->Unit(benchmark::kMillisecond);

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    // In time: at least 1.6 times zlib's speed is at most 1 / 1.6 of its time.
    summary.printRatio("FSE stream one-shot decode / zlib inflate of the same text, time (target <= 0.625)",
                       "BM_ZlibInflateSameText", "BM_LzfseFseOneShot");
    summary.printRatio("FSE stream streaming time / one-shot time (target <= 1.2)", "BM_LzfseFseOneShot",
                       "BM_LzfseFseStreaming");
})
