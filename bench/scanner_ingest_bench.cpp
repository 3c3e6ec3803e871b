// The LE scanner's ingestion under load: 50 paired headsets advertising 35
// times a second each, played from a replay through the replay backend, the
// LE central (central manager, deny list, decoding) and the scanner, with
// identities cached after each headset's first advertisement (one warm-up
// second before the measured ones).
//
// Counters:
// - events_per_second: advertisements ingested per second of wall time.
// - max_queue_depth: advertisements the backend had reported but the scanner
//   had not yet ingested, at most.
// - p50_latency_us, p99_latency_us: from the backend's report to the end of
//   the scanner's ingestion of it, which is where the scanner counts its
//   handled events (after each batch, on its queue). A watching thread stamps
//   the count's moves, so the road does nothing for the bench that it does
//   not do in the helper.
//
// BM_ScannerIngestPaced plays each second in real time (35 steps of 50
// advertisements); BM_ScannerIngestFlood releases a second's worth at once.
// The yardstick, BM_BareParse, decodes the same payload as the central
// manager does, once per iteration; the summary prints the flooded cost of
// one advertisement as a multiple of it, and the paced p99 beside the goals
// (paced p99 under 5 ms, flooded 20,000 advertisements a second or more).
// BM_BareHandOffsPaced is the paced run's floor: the same reports at the
// same pace over the hand-overs the road has and nothing else (a serial
// queue's async as the central manager's, a stream to a task that takes
// what waits and runs it on a second serial queue with sync, where it is
// counted, watched as the scanner's count is); the summary prints the paced
// p99 as a multiple of the floor's (goal <= 2).

#include "WexCore/Discovery/CoreBluetoothBLECentral.hpp"
#include "WexCore/Discovery/ModernBLEDeviceScanner.hpp"
#include "WexCore/Discovery/PairingIdentitiesManager.hpp"

#include "WexFoundation/Device/WCProximityPairingParser.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include "WexFoundation/Concurrency/AsyncStream.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "BenchSummary.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace le = platform::bluetooth::le;
using SteadyClock = std::chrono::steady_clock;

constexpr int kHeadsets = 50;
constexpr int kRate = 35;
constexpr int kWarmUpSeconds = 1;
constexpr int kMeasuredSeconds = 3;

// Stamps the end of handling where a road counts it: a thread watches the
// count of handled events and, when it moves, hands the events it moved over
// and the time it saw the move. It spins (yielding) on a thread of its own,
// so the road does no work for it and a stamp is late only by a read of the
// count, unless the watcher itself is descheduled.
class HandledWatcher {
public:
    using Moved = std::function<void(std::uint64_t from, std::uint64_t to, SteadyClock::time_point at)>;

    HandledWatcher(std::function<std::uint64_t()> count, std::uint64_t from, Moved moved)
        : seen_(from),
          thread_([this, count = std::move(count), moved = std::move(moved)](const std::stop_token& stop) {
              std::uint64_t seen = seen_.load();
              while (!stop.stop_requested()) {
                  const std::uint64_t now = count();
                  if (now == seen) {
                      std::this_thread::yield();
                      continue;
                  }
                  moved(seen, now, SteadyClock::now());
                  seen = now;
                  seen_.store(seen);
              }
          }) {}

    // Waits until the watcher has stamped `count` events; false after 10 s.
    bool waitForStamped(std::uint64_t count) const {
        const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
        while (seen_.load() < count) {
            if (SteadyClock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

private:
    std::atomic<std::uint64_t> seen_;
    std::jthread thread_;
};

std::string ingestReplay(int seconds) {
    std::string text;
    for (int headset = 0; headset < kHeadsets; ++headset) {
        text += fmt::format(
            R"({{"t": 0, "paired": {{"address": "5A:00:00:00:00:{:02X}", "alias": "Pro", "modalias": "bluetooth:v004Cp200E"}}}})",
            headset);
        text += "\n";
    }
    for (int tick = 0; tick < seconds * kRate; ++tick) {
        for (int headset = 0; headset < kHeadsets; ++headset) {
            // A new payload every fifth advertisement, the RSSI wandering in between.
            const int payload = (tick / 5) % 10;
            text += fmt::format(
                R"({{"t": {}, "address": "5A:00:00:00:00:{:02X}", "type": "random", "rssi": {}, "mfg": "4c000719010e202b{}0500110000000000000000000000000000000000"}})",
                0.5 + static_cast<double>(tick) / kRate, headset, -50 - (tick % 7), fmt::format("{:x}{:x}", payload, payload));
            text += "\n";
        }
    }
    return text;
}

struct IngestRig {
    explicit IngestRig(int seconds) : reportedAt(static_cast<std::size_t>(seconds) * kRate * kHeadsets) {
        std::istringstream input(ingestReplay(seconds));
        replay = std::make_shared<le::ReplayCentral>(le::parseReplay(input, "ingest.jsonl"), clock);
        std::shared_ptr<platform::bluetooth::PairedDeviceDirectory> directory(replay, &replay->directory());
        identities = WexCore::PairingIdentitiesManager::make(
            nullptr, {.classicClient = std::make_shared<WexCore::DisconnectedClassicDeviceClient>(),
                      .directory = directory,
                      .clock = &clock});
        central = WexCore::CoreBluetoothBLECentral::make(identities, replay,
                                                         {.clock = &clock, .lowPowerMode = false, .knowledge = knowledge});
        // The product's settings as the helper runs them.
        const auto settings = WexCore::BLEProximityEngineSettings::defaultValue();
        scanner = WexCore::ModernBLEDeviceScanner::make(settings, central, std::make_shared<NoPairingObserver>(), nullptr,
                                                        {.clock = &clock,
                                                         .aggregator = &aggregator,
                                                         .lowPowerMode = [] { return false; },
                                                         .sendTelemetry = [](const auto&) {},
                                                         .knowledge = knowledge});
        reports = replay->observeAdvertisements([this](const le::Advertisement&) {
            // The replay reports one line after the other: a single writer,
            // and no lock the watcher could hold up the road with.
            const std::size_t index = reported.load();
            if (index < reportedAt.size()) reportedAt[index] = SteadyClock::now();
            reported.store(index + 1);
        });
        scanner->activate();
        replay->begin();
        settle();
    }
    ~IngestRig() {
        watcher.reset();
        scanner->invalidate();
        central->waitForQueuedWork();
        platform::dispatch::mainQueue().sync([] {});
        identities->invalidate();
        // A task still on the task pool may hold the backend; it must be gone
        // before its clock.
        const std::weak_ptr<le::ReplayCentral> backend = replay;
        reports = {};
        scanner.reset();
        central.reset();
        identities.reset();
        replay.reset();
        const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
        while (!backend.expired() && SteadyClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void settle() {
        central->waitForQueuedWork();
        if (!scanner->waitForHandledScanEvents(central->sentEventCount(), std::chrono::seconds(60)))
            std::fprintf(stderr, "scanner_ingest_bench: the scanner fell 60 s behind; the figures are not comparable\n");
    }
    void advance(double seconds) {
        clock.advance(std::chrono::duration_cast<platform::dispatch::Clock::Duration>(std::chrono::duration<double>(seconds)));
    }
    // From here on, with the road at rest, the n-th advertisement reported
    // is the n-th event the scanner handles.
    // The latencies and the depth are the watcher's alone until it stops.
    void startMeasuring() {
        latencies.clear();
        maxDepth = 0;
        firstReport = reported.load();
        firstEvent = scanner->handledScanEventCount();
        watcher.emplace([scanner = scanner] { return scanner->handledScanEventCount(); }, firstEvent,
                        [this](std::uint64_t from, std::uint64_t to, SteadyClock::time_point at) {
                            const std::size_t known = std::min(reported.load(), reportedAt.size());
                            for (std::uint64_t event = from; event < to; ++event) {
                                const std::size_t index = firstReport + (event - firstEvent);
                                if (index < known) {
                                    latencies.push_back(
                                        std::chrono::duration<double, std::micro>(at - reportedAt[index]).count());
                                }
                            }
                            const std::size_t ingested = firstReport + (to - firstEvent);
                            maxDepth = std::max(maxDepth, known - std::min(ingested, known));
                        });
    }
    void stopMeasuring() {
        const std::uint64_t handled = scanner->handledScanEventCount();
        if (!watcher->waitForStamped(handled))
            std::fprintf(stderr, "scanner_ingest_bench: the end watcher fell 10 s behind; the figures are not comparable\n");
        watcher.reset();
        if (handled - firstEvent != reported.load() - firstReport)
            std::fprintf(stderr, "scanner_ingest_bench: %llu events handled for %zu advertisements; the latencies are not paired\n",
                         static_cast<unsigned long long>(handled - firstEvent), reported.load() - firstReport);
    }

    class NoPairingObserver final : public WexCore::BLEDevicePairingObserver {
    public:
        void activate(std::function<void(const WexClassic::BluetoothClassicDevice&)>) override {}
        void invalidate() override {}
    };

    platform::dispatch::ManualClock clock;
    WexCore::HeadsetStatusAggregator aggregator{clock};
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge =
        WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider());
    std::shared_ptr<le::ReplayCentral> replay;
    std::shared_ptr<WexCore::PairingIdentitiesManager> identities;
    std::shared_ptr<WexCore::CoreBluetoothBLECentral> central;
    std::shared_ptr<WexCore::ModernBLEDeviceScanner> scanner;
    WexBase::Cancellable reports;

    // Each advertisement's report, by its place in the replay.
    std::vector<SteadyClock::time_point> reportedAt;
    std::atomic<std::size_t> reported{0};
    std::size_t firstReport = 0;
    std::uint64_t firstEvent = 0;
    std::vector<double> latencies;
    std::size_t maxDepth = 0;
    std::optional<HandledWatcher> watcher;
};

double ingestPercentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

void reportIngest(benchmark::State& state, IngestRig& rig, double seconds, std::size_t events) {
    rig.stopMeasuring();
    state.counters["events_per_second"] = static_cast<double>(events) / seconds;
    state.counters["max_queue_depth"] = static_cast<double>(rig.maxDepth);
    state.counters["p50_latency_us"] = ingestPercentile(rig.latencies, 0.50);
    state.counters["p99_latency_us"] = ingestPercentile(rig.latencies, 0.99);
    state.counters["advertisements"] = static_cast<double>(events);
}

// Paced: each second in real time, 35 steps of 50 advertisements. Else the
// second's advertisements are released at once.
void measureIngest(benchmark::State& state, bool paced) {
    IngestRig rig(kWarmUpSeconds + kMeasuredSeconds);
    rig.advance(kWarmUpSeconds);  // every identity looked up once
    rig.settle();
    rig.startMeasuring();
    double seconds = 0;
    std::size_t events = 0;
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        const std::size_t before = rig.scanner->handledScanEventCount();
        if (paced) {
            for (int step = 0; step < kRate; ++step) {
                rig.advance(1.0 / kRate);
                std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000 * (step + 1) / kRate));
            }
        } else {
            rig.advance(1.0);
        }
        rig.settle();
        const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        events += rig.scanner->handledScanEventCount() - before;
    }
    reportIngest(state, rig, seconds, events);
}

// One advertisement's payload of the replay above, as the backend reports it.
WexBase::Data benchPayload() {
    WexBase::Data bytes{0x4C, 0x00, 0x07, 0x19, 0x01, 0x0E, 0x20, 0x2B, 0x33, 0x05, 0x00, 0x11};
    bytes.resize(29, 0);
    return bytes;
}

void BM_BareParse(benchmark::State& state) {
    const WexBase::Data bytes = benchPayload();
    WexFoundation::ppairmfg record;
    std::size_t length = 0;
    std::int64_t parsed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes.data());
        parsed += WexFoundation::WCProximityPairingParser().parseMFGData(bytes, &record, &length) ? 1 : 0;
        benchmark::DoNotOptimize(record);
    }
    state.counters["parsed"] = static_cast<double>(parsed);
}
BENCHMARK(BM_BareParse);

// The floor of the paced run: each report stamped, handed to a serial queue,
// yielded on a stream from there, taken by a task with what waits behind
// it and handled on a second serial queue through sync, whose end counts the
// batch as the scanner's does; the same watcher stamps the count's moves.
void BM_BareHandOffsPaced(benchmark::State& state) {
    using Stamp = SteadyClock::time_point;
    const platform::dispatch::DispatchQueue central("BenchCentral",
                                                    {.qualityOfService = platform::dispatch::QualityOfService::userInitiated});
    const platform::dispatch::DispatchQueue scanner("BenchScanner");
    auto [stream, feed] = WexFoundation::AsyncStream<Stamp>::make();
    // Each report's stamp by its place in the stream, written before the
    // count that shows it.
    std::vector<Stamp> reportedAt(static_cast<std::size_t>(state.max_iterations) * kRate * kHeadsets);
    std::atomic<std::uint64_t> handled{0};
    std::mutex mutex;
    std::vector<double> latencies;
    std::optional<HandledWatcher> watcher;
    watcher.emplace([&] { return handled.load(); }, 0, [&](std::uint64_t from, std::uint64_t to, SteadyClock::time_point at) {
        std::lock_guard lock(mutex);
        for (auto index = from; index < to; ++index) {
            latencies.push_back(std::chrono::duration<double, std::micro>(at - reportedAt[index]).count());
        }
    });
    auto task = WexFoundation::Task<>::start(
        [&, stream = std::make_shared<WexFoundation::AsyncStream<Stamp>>(std::move(stream))](std::stop_token stop) {
            std::vector<Stamp> batch;
            while (auto stamp = stream->next(stop)) {
                batch.clear();
                batch.push_back(*stamp);
                while (auto more = stream->tryNext()) batch.push_back(*more);
                scanner.sync([&] {
                    const std::uint64_t first = handled.load();
                    std::copy(batch.begin(), batch.end(), reportedAt.begin() + static_cast<std::ptrdiff_t>(first));
                    handled.fetch_add(batch.size());
                });
            }
        });
    std::size_t sent = 0;
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        for (int step = 0; step < kRate; ++step) {
            for (int headset = 0; headset < kHeadsets; ++headset) {
                central.async([&feed = feed, stamp = SteadyClock::now()] { feed.yield(stamp); });
            }
            sent += kHeadsets;
            std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000 * (step + 1) / kRate));
        }
        const auto deadline = SteadyClock::now() + std::chrono::seconds(60);
        while (handled.load() < sent && SteadyClock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(100));
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
    }
    task.cancel();
    feed.finish();
    (void)task.value();
    if (!watcher->waitForStamped(handled.load()))
        std::fprintf(stderr, "scanner_ingest_bench: the end watcher fell 10 s behind; the figures are not comparable\n");
    watcher.reset();
    std::lock_guard lock(mutex);
    state.counters["p50_latency_us"] = ingestPercentile(latencies, 0.50);
    state.counters["p99_latency_us"] = ingestPercentile(latencies, 0.99);
}
BENCHMARK(BM_BareHandOffsPaced)->Iterations(kMeasuredSeconds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ScannerIngestPaced(benchmark::State& state) { measureIngest(state, true); }
BENCHMARK(BM_ScannerIngestPaced)->Iterations(kMeasuredSeconds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ScannerIngestFlood(benchmark::State& state) { measureIngest(state, false); }
BENCHMARK(BM_ScannerIngestFlood)->Iterations(kMeasuredSeconds)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    const auto parse = summary.secondsPerIteration("BM_BareParse");
    const auto flooded = summary.counter("BM_ScannerIngestFlood", "events_per_second");
    if (parse && flooded && *flooded > 0) {
        const double each = 1.0 / *flooded;
        std::printf("flooded: %.0f advertisements/s (goal >= 20000), %.1f us each = %.0f bare parses of %.1f ns\n",
                    *flooded, each * 1e6, each / *parse, *parse * 1e9);
    }
    const auto paced = summary.counter("BM_ScannerIngestPaced", "events_per_second");
    const auto p50 = summary.counter("BM_ScannerIngestPaced", "p50_latency_us");
    const auto p99 = summary.counter("BM_ScannerIngestPaced", "p99_latency_us");
    if (parse && paced && p50 && p99) {
        std::printf("paced: %.0f advertisements/s kept up with, p50 %.2f ms, p99 %.2f ms (goal < 5 ms) = %.0f bare parses\n",
                    *paced, *p50 / 1000, *p99 / 1000, *p99 * 1e-6 / *parse);
    }
    const auto floor = summary.counter("BM_BareHandOffsPaced", "p99_latency_us");
    if (p99 && floor && *floor > 0) {
        std::printf("paced p99 / bare hand-offs p99 (floor %.2f ms): %.2f (goal <= 2)\n", *floor / 1000, *p99 / *floor);
    }
})
