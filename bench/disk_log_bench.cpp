// A fixed load on DiskLog: 4 threads log 100,000 lines of about 100 bytes
// each. Reported per repetition: lines accepted per second (what a logging
// call costs its caller) and the time until the last line is in the file.
// Beside it the same load on spdlog's asynchronous logger (a thread pool
// writing a basic file), and after the run the ratio of the times to file.

#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/log/Logger.hpp"

#include "BenchSummary.hpp"

#include <benchmark/benchmark.h>
#ifdef WEXLO_BENCH_HAS_SPDLOG
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#endif

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kLinesPerThread = 100'000;
// About 100 bytes with the timestamp and process name in front.
const std::string kMessage = "device 3F2A91C0 battery left 80% right 75% case 40% charging";

using Clock = std::chrono::steady_clock;

std::filesystem::path benchRoot() {
    return std::filesystem::temp_directory_path() / ("wexlo-disklog-bench-" + std::to_string(::getpid()));
}

// Runs the load on kThreads threads; returns when every call has returned.
template <class Log>
void runLoad(const Log& log) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLinesPerThread; ++i) log(t, i);
        });
    }
    for (auto& thread : threads) thread.join();
}

// Lines in the file, so that a load that lost lines shows it.
double linesIn(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return static_cast<double>(std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

void report(benchmark::State& state, Clock::time_point start, Clock::time_point accepted, Clock::time_point inFile) {
    const double acceptSeconds = std::chrono::duration<double>(accepted - start).count();
    const double fileSeconds = std::chrono::duration<double>(inFile - start).count();
    state.SetIterationTime(fileSeconds);
    state.counters["lines_accepted_per_s"] = kThreads * kLinesPerThread / acceptSeconds;
    state.counters["s_to_file"] = fileSeconds;
}

void BM_DiskLogLoad(benchmark::State& state) {
    ::setenv("WEXLO_HOME", benchRoot().c_str(), 1);
    WexFoundation::DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
    // Measure the disk file only, not the system log's output.
    platform::log::setSinkForTesting([](const platform::log::Entry&) {});
    // A cap above the load, as spdlog's file has none.
    const WexFoundation::DiskLog log("org.wexlo.Bench", "DiskLogBench", std::nullopt, nullptr, 1000, false);
    for (auto _ : state) {
        const auto start = Clock::now();
        runLoad([&](int thread, int i) { log.log(kMessage + " t" + std::to_string(thread) + " #" + std::to_string(i)); });
        const auto accepted = Clock::now();
        WexFoundation::DiskLog::flush();
        report(state, start, accepted, Clock::now());
        state.counters["lines_in_file"] =
            linesIn(WexFoundation::DiskLog::logsDirectoryURL() / log.subsystem() / log.logFileName());
        std::filesystem::remove_all(benchRoot());
    }
    platform::log::setSinkForTesting(nullptr);
}
BENCHMARK(BM_DiskLogLoad)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

#ifdef WEXLO_BENCH_HAS_SPDLOG
void BM_SpdlogAsyncLoad(benchmark::State& state) {
    for (auto _ : state) {
        std::filesystem::create_directories(benchRoot());
        // spdlog's defaults for an asynchronous logger: an 8,192-entry queue
        // that blocks callers when full, one writer thread.
        auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((benchRoot() / "spdlog.log").string());
        auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool);
        const auto start = Clock::now();
        runLoad([&](int thread, int i) { logger->info("{} t{} #{}", kMessage, thread, i); });
        const auto accepted = Clock::now();
        logger.reset();
        pool.reset(); // the writer thread ends once the queue is empty
        sink->flush();
        report(state, start, accepted, Clock::now());
        sink.reset();
        state.counters["lines_in_file"] = linesIn(benchRoot() / "spdlog.log");
        std::filesystem::remove_all(benchRoot());
    }
}
BENCHMARK(BM_SpdlogAsyncLoad)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
#endif

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    const auto ours = summary.counter("BM_DiskLogLoad", "s_to_file");
    const auto theirs = summary.counter("BM_SpdlogAsyncLoad", "s_to_file");
    const auto accepted = summary.counter("BM_DiskLogLoad", "lines_accepted_per_s");
    if (accepted) std::printf("DiskLog lines accepted per second (median): %.0f\n", *accepted);
    if (ours && theirs) {
        std::printf("time to file, DiskLog / spdlog async (target <= 1.5): %.2f (%.3f s, %.3f s, medians)\n",
                    *ours / *theirs, *ours, *theirs);
    }
})
