#pragma once

// A main() for benchmarks that compare themselves with a yardstick measured
// in the same run: the console output as usual, then one summary line per
// ratio, computed from the time per iteration of the runs just reported.
// printRatio(label, yardstick, measured) prints measured / yardstick.
//
//   WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
//       summary.printRatio("parse / floor", "BM_Floor", "BM_Parse");
//   })

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class BenchSummary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
            auto& entry = runs_[run.run_name.function_name];
            entry.seconds.push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
            for (const auto& [name, counter] : run.counters) entry.counters[name].push_back(counter.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Median real time per iteration of the benchmark function `name`.
    std::optional<double> secondsPerIteration(const std::string& name) const {
        const auto found = runs_.find(name);
        if (found == runs_.end()) return std::nullopt;
        return median(found->second.seconds);
    }
    // Median of a user counter over the benchmark's repetitions.
    std::optional<double> counter(const std::string& name, const std::string& counterName) const {
        const auto found = runs_.find(name);
        if (found == runs_.end()) return std::nullopt;
        const auto values = found->second.counters.find(counterName);
        if (values == found->second.counters.end()) return std::nullopt;
        return median(values->second);
    }

    // "label: 0.93 (a 1.2 us, b 1.1 us per iteration)"; the ratio of b's
    // time to a's, so above 1 means a is faster than b. Pass the yardstick as
    // a and the measured path as b, and word the label "<b> / <a>".
    void printRatio(const std::string& label, const std::string& a, const std::string& b) const {
        const auto timeA = secondsPerIteration(a);
        const auto timeB = secondsPerIteration(b);
        if (!timeA || !timeB || *timeA <= 0) {
            std::printf("%s: not measured\n", label.c_str());
            return;
        }
        std::printf("%s: %.2f (%s %.1f ns, %s %.1f ns per iteration)\n", label.c_str(), *timeB / *timeA, a.c_str(),
                    *timeA * 1e9, b.c_str(), *timeB * 1e9);
    }

    // The same for a user counter: "label: 1.40 (a 0.2, b 0.3 p50_us)".
    void printCounterRatio(const std::string& label, const std::string& a, const std::string& b, const std::string& counterName) const {
        const auto valueA = counter(a, counterName);
        const auto valueB = counter(b, counterName);
        if (!valueA || !valueB || *valueA <= 0) {
            std::printf("%s: not measured\n", label.c_str());
            return;
        }
        std::printf("%s: %.2f (%s %.1f, %s %.1f %s)\n", label.c_str(), *valueB / *valueA, a.c_str(), *valueA, b.c_str(), *valueB,
                    counterName.c_str());
    }

private:
    static double median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

    struct Entry {
        std::vector<double> seconds;
        std::map<std::string, std::vector<double>> counters;
    };
    std::map<std::string, Entry> runs_;
};

inline int runBenchmarksWithSummary(int argc, char** argv, const std::function<void(const BenchSummary&)>& summary) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BenchSummary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    summary(reporter);
    benchmark::Shutdown();
    return 0;
}

// Times each iteration of `once` on the steady clock and reports the median
// and the 99th percentile in microseconds as the counters p50_us and p99_us.
template <class F>
void measureLatencyPercentiles(benchmark::State& state, F once) {
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        once();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// The same, with the benchmarks' repetitions run in a random interleaved
// order unless the command line turns it off: with the ratios taken from the
// medians, a stretch of load from the machine's other work falls on the
// yardstick and the measured path alike instead of deciding the ratio.
inline int runInterleavedBenchmarksWithSummary(int argc, char** argv, const std::function<void(const BenchSummary&)>& summary) {
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    return runBenchmarksWithSummary(count, arguments.data(), summary);
}

#define WEXLO_BENCHMARK_MAIN(summary) \
    int main(int argc, char** argv) { return runBenchmarksWithSummary(argc, argv, summary); }
#define WEXLO_INTERLEAVED_BENCHMARK_MAIN(summary) \
    int main(int argc, char** argv) { return runInterleavedBenchmarksWithSummary(argc, argv, summary); }
