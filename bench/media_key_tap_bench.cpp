// The media-key tap's path for one key event: one input_event read off a
// pipe (as from an evdev node) by the node reader, decoded, decided by the
// controller and handed to the press handler (the reader reads until the
// pipe is empty, so its path holds one more read than the yardstick's).
// Yardstick in the same run: a bare write and read of the same 24 bytes over
// a pipe pair. Target: the tap path within 3x the yardstick at p50. Prints
// p50 and p99 of both and their ratios.

#include "BenchSummary.hpp"

#include "media-key-tap/KeyInterceptorController.hpp"

#include "platform/inputtap/EvdevNodeReader.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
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
    ::fcntl(pipe.fds[0], F_SETFL, O_NONBLOCK);
    Pipe clone;
    platform::inputtap::EvdevNodeReader reader(pipe.fds[0], clone.fds[1], 0x1234, [] { return std::uint64_t{0}; });
    const platform::inputtap::EventTap::Callback callback = [&](const platform::inputtap::TapEvent& event) {
        return controller->handleEvent(event);
    };
    std::atomic<bool> enabled = true;
    // Key-downs and key-ups by turns, as a pressed key sends them; both are
    // swallowed, so the clone is never written.
    const input_event records[] = {volumeUp(1), volumeUp(0)};
    std::size_t next = 0;
    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = Clock::now();
        if (::write(pipe.fds[1], &records[next], sizeof records[next]) != sizeof records[next]) {
            state.SkipWithError("write");
        }
        next ^= 1;
        const auto outcome = reader.drain(callback, enabled);
        benchmark::DoNotOptimize(outcome);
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
