// The media-key tap's path for one key event: one input_event read off a
// pipe (as from an evdev node), decoded, decided by the controller and handed
// to the press handler. Yardstick in the same run: a bare write and read of
// the same 24 bytes over a pipe pair. Target: the tap path within 3x the
// yardstick at p50. Prints p50 and p99 of both and their ratios.

#include "BenchSummary.hpp"

#include "media-key-tap/KeyInterceptorController.hpp"

#include "platform/inputtap/EvdevDecoder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Never makes a tap: the benchmark drives the controller's callback itself.
class NoTaps final : public platform::inputtap::EventTapFactory {
public:
    std::shared_ptr<platform::inputtap::EventTap> create(platform::inputtap::TapPlacement,
                                                         platform::inputtap::EventTap::Callback) override {
        return nullptr;
    }
};

struct Pipe {
    Pipe() {
        if (::pipe(fds) != 0) std::abort();
    }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2];
};

void reportPercentiles(benchmark::State& state, std::vector<double>& nanoseconds) {
    if (nanoseconds.empty()) return;
    std::sort(nanoseconds.begin(), nanoseconds.end());
    state.counters["p50_ns"] = nanoseconds[nanoseconds.size() / 2];
    state.counters["p99_ns"] = nanoseconds[nanoseconds.size() * 99 / 100];
}

input_event volumeUp(int value) {
    input_event record{};
    record.type = EV_KEY;
    record.code = KEY_VOLUMEUP;
    record.value = value;
    return record;
}

void BM_PipeYardstick(benchmark::State& state) {
    Pipe pipe;
    const input_event out = volumeUp(1);
    input_event in{};
    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = Clock::now();
        if (::write(pipe.fds[1], &out, sizeof out) != sizeof out) state.SkipWithError("write");
        if (::read(pipe.fds[0], &in, sizeof in) != sizeof in) state.SkipWithError("read");
        benchmark::DoNotOptimize(in);
        if (samples.size() < samples.capacity()) {
            samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
    }
    reportPercentiles(state, samples);
}
BENCHMARK(BM_PipeYardstick);

void BM_TapPath(benchmark::State& state) {
    Pipe pipe;
    std::uint64_t presses = 0;
    const auto controller = KeyInterceptor::KeyInterceptorController::create(
        std::make_shared<NoTaps>(), [&](const KeyInterceptor::Press&) { ++presses; });
    controller->setHostConnected(true);
    controller->setInterceptedKeyTypes({0, 1, 7});
    // Key-downs and key-ups by turns, as a pressed key sends them.
    const input_event records[] = {volumeUp(1), volumeUp(0)};
    std::size_t next = 0;
    input_event in{};
    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = Clock::now();
        if (::write(pipe.fds[1], &records[next], sizeof in) != sizeof in) state.SkipWithError("write");
        next ^= 1;
        if (::read(pipe.fds[0], &in, sizeof in) != sizeof in) state.SkipWithError("read");
        const auto event = platform::inputtap::EvdevDecoder::decode(in, 0, 0x1234);
        const auto verdict = controller->handleEvent(*event);
        benchmark::DoNotOptimize(verdict);
        if (samples.size() < samples.capacity()) {
            samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
    }
    if (presses == 0) state.SkipWithError("no press reached the handler");
    reportPercentiles(state, samples);
}
BENCHMARK(BM_TapPath);

void printPercentileRatio(const BenchSummary& summary, const char* counter) {
    const auto yardstick = summary.counter("BM_PipeYardstick", counter);
    const auto tap = summary.counter("BM_TapPath", counter);
    if (!yardstick || !tap || *yardstick <= 0) {
        std::printf("tap path / pipe read+write at %s: not measured\n", counter);
        return;
    }
    std::printf("tap path / pipe read+write at %s: %.2f (yardstick %.0f ns, tap path %.0f ns)\n", counter,
                *tap / *yardstick, *yardstick, *tap);
}

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    printPercentileRatio(summary, "p50_ns");
    printPercentileRatio(summary, "p99_ns");
    summary.printRatio("tap path / pipe read+write, mean per iteration", "BM_PipeYardstick", "BM_TapPath");
})
