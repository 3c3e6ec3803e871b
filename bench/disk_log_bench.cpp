// How many lines per second DiskLog::log accepts from four threads. The
// caller only builds the line text and queues it; the file is written on the
// DiskLog queue, so this measures what a logging call costs its caller.

#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/log/Logger.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path benchRoot() {
    return std::filesystem::temp_directory_path() / ("wexlo-disklog-bench-" + std::to_string(::getpid()));
}

const WexFoundation::DiskLog& benchLog() {
    static const auto* log = [] {
        ::setenv("WEXLO_HOME", benchRoot().c_str(), 1);
        std::atexit([] {
            WexFoundation::DiskLog::flush();
            std::filesystem::remove_all(benchRoot());
        });
        // Measure the disk file only, not the system log's output.
        platform::log::setSinkForTesting([](const platform::log::Entry&) {});
        return new WexFoundation::DiskLog("org.wexlo.Bench", "DiskLogBench");
    }();
    return *log;
}

void BM_DiskLogAcceptsLines(benchmark::State& state) {
    const auto& log = benchLog();
    const std::string message = "device 3F2A91C0 battery left 80% right 75% case 40% charging";
    std::int64_t sinceFlush = 0;
    for (auto _ : state) {
        log.log(message);
        // The queue grows while the writer catches up; drain it now and then,
        // outside the measured time, to keep memory bounded.
        if (++sinceFlush == 20'000) {
            state.PauseTiming();
            WexFoundation::DiskLog::flush();
            state.ResumeTiming();
            sinceFlush = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DiskLogAcceptsLines)->Threads(4)->UseRealTime();

} // namespace
