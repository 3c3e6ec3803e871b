// A fixed load on DiskLog: 4 threads log 100,000 lines each, formatted with
// fmt into a buffer on the caller's stack (as spdlog formats its messages),
// about 100 bytes a line with the timestamp and process name in front.
// Reported per repetition: lines accepted per second (what a logging call
// costs its caller), lines written per second (lines in the file over the
// time until the last one is there), the lines in the file and the lines
// dropped (the queue was full), counted in the file itself.
//
// Yardstick, in the same run: spdlog's asynchronous logger (one writer
// thread writing a basic file) with a queue that holds the whole load, so
// that it never blocks a caller nor drops a line, and a pattern that gives
// its lines the same form and length. Neither side syncs the file.

#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/log/Logger.hpp"

#include "BenchSummary.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#ifdef WEXLO_BENCH_HAS_SPDLOG
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kLinesPerThread = 100'000;
constexpr double kLines = double{kThreads} * kLinesPerThread;
const std::string_view kMessage = "device 3F2A91C0 battery left 80% right 75% case 40% charging";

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

// The lines of the load in the file, and the file's bytes per line.
struct FileCount {
    double lines = 0;
    double bytesPerLine = 0;
};

FileCount countLines(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    double lines = 0, all = 0, bytes = 0;
    while (std::getline(file, line)) {
        ++all;
        bytes += static_cast<double>(line.size()) + 1;
        if (line.find(kMessage) != std::string::npos) ++lines;
    }
    return {lines, all > 0 ? bytes / all : 0};
}

void report(benchmark::State& state, Clock::time_point start, Clock::time_point accepted, Clock::time_point inFile,
            const FileCount& count) {
    const double acceptSeconds = std::chrono::duration<double>(accepted - start).count();
    const double fileSeconds = std::chrono::duration<double>(inFile - start).count();
    state.SetIterationTime(fileSeconds);
    state.counters["accepted_per_s"] = kLines / acceptSeconds;
    state.counters["written_per_s"] = count.lines / fileSeconds;
    state.counters["s_to_file"] = fileSeconds;
    state.counters["lines_in_file"] = count.lines;
    state.counters["dropped"] = kLines - count.lines;
    state.counters["bytes_per_line"] = count.bytesPerLine;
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
        runLoad([&](int thread, int i) {
            fmt::memory_buffer line;
            fmt::format_to(std::back_inserter(line), "{} t{} #{}", kMessage, thread, i);
            log.log(std::string_view(line.data(), line.size()));
        });
        const auto accepted = Clock::now();
        WexFoundation::DiskLog::flush();
        const auto inFile = Clock::now();
        report(state, start, accepted, inFile,
               countLines(WexFoundation::DiskLog::logsDirectoryURL() / log.subsystem() / log.logFileName()));
        std::filesystem::remove_all(benchRoot());
    }
    platform::log::setSinkForTesting(nullptr);
}
BENCHMARK(BM_DiskLogLoad)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

#ifdef WEXLO_BENCH_HAS_SPDLOG
void BM_SpdlogAsyncLoad(benchmark::State& state) {
    for (auto _ : state) {
        std::filesystem::create_directories(benchRoot());
        // A queue for the whole load: callers never wait and nothing is
        // dropped; one writer thread.
        auto pool = std::make_shared<spdlog::details::thread_pool>(static_cast<std::size_t>(kLines), 1);
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((benchRoot() / "spdlog.log").string());
        auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool);
        // DiskLog's form: "12/16/26, 6:42:47 PM [process] message".
        logger->set_pattern("%m/%d/%y, %I:%M:%S %p [disk_log_bench] %v");
        const auto start = Clock::now();
        runLoad([&](int thread, int i) { logger->info("{} t{} #{}", kMessage, thread, i); });
        const auto accepted = Clock::now();
        logger.reset();
        pool.reset(); // the writer thread ends once the queue is empty
        sink->flush();
        const auto inFile = Clock::now();
        sink.reset();
        report(state, start, accepted, inFile, countLines(benchRoot() / "spdlog.log"));
        std::filesystem::remove_all(benchRoot());
    }
}
BENCHMARK(BM_SpdlogAsyncLoad)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
#endif

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    const auto dropped = summary.counter("BM_DiskLogLoad", "dropped");
    if (dropped) std::printf("DiskLog lines dropped (median of the repetitions): %.0f of %.0f\n", *dropped, kLines);
    for (const char* counter : {"accepted_per_s", "written_per_s"}) {
        const auto ours = summary.counter("BM_DiskLogLoad", counter);
        const auto theirs = summary.counter("BM_SpdlogAsyncLoad", counter);
        // In time per line, the inverse of the rates: above 1, DiskLog is slower.
        if (ours && theirs && *ours > 0) {
            std::printf("time per line %s, DiskLog / spdlog async (target <= 1): %.2f (%.0f, %.0f lines per second, "
                        "medians)\n",
                        counter[0] == 'a' ? "accepted" : "written", *theirs / *ours, *ours, *theirs);
        }
    }
})
