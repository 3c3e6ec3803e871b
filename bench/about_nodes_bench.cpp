// The about window's live picture:
// - the node provider fed as the LE backend feeds it (5,000 advertisements a
//   second over 200 peripherals come back to back here): the cost of one
//   advertisement through the provider, and the time its table lock is held
//   (the table's upsert under the lock), against the same upsert into a bare
//   std::unordered_map plus one empty main-queue post (target: at most 2x);
// - frame time of 51 nodes with the blur against the same scene without it
//   (a breathing step of 16 ms per frame), offscreen on the software Qt Quick
//   backend, where the blur is the nodes' soft edge (ratio printed; at most 4x).

#include "BenchSummary.hpp"
#include "bench/ui/QuickScene.hpp"

#include "Wexlo/About/AboutViews.hpp"
#include "Wexlo/About/AboutWindowAnimationClock.hpp"
#include "Wexlo/About/AboutWindowNodeAnimationViewModel.hpp"
#include "Wexlo/About/AboutWindowNodeAnimationViewModelAdapter.hpp"
#include "Wexlo/About/AboutWindowNodeAnimator.hpp"
#include "Wexlo/About/AboutWindowNodeTable.hpp"
#include "Wexlo/About/BLEAboutWindowNodeProvider.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/ReadWriteLock.hpp"

#include <QQmlContext>
#include <QQmlEngine>

#include <benchmark/benchmark.h>

#include <unordered_map>

namespace {

namespace le = platform::bluetooth::le;
using platform::dispatch::DispatchQueue;
using namespace std::chrono_literals;

constexpr int kPeripherals = 200;

// A powered-on backend whose reports the bench sends.
class BenchCentral final : public le::Central {
public:
    WexBase::Cancellable observeState(std::function<void(le::CentralState)> handler) override {
        handler(le::CentralState::poweredOn);
        return {};
    }
    le::CentralState state() const override { return le::CentralState::poweredOn; }
    void start(const le::ScanRequest&) override {}
    void stop() override {}
    bool isScanning() const override { return true; }
    WexBase::Cancellable observeAdvertisements(std::function<void(const le::Advertisement&)> handler) override {
        report = std::move(handler);
        return WexBase::Cancellable([this] { report = nullptr; });
    }
    std::optional<le::PeripheralAddress> address(const WexBase::UUID&) const override { return std::nullopt; }
    le::FindMySource& findMy() override { return findMySource; }

    std::function<void(const le::Advertisement&)> report;
    le::EmptyFindMySource findMySource;
};

std::vector<le::Advertisement> advertisements() {
    std::vector<le::Advertisement> result(kPeripherals);
    for (int at = 0; at < kPeripherals; ++at) result[static_cast<std::size_t>(at)].rssi = -40 - at % 60;
    return result;
}

// Main-queue posts run on a worker of their own, as the Qt loop would run them.
struct MainQueueScope {
    WexBase::SharedInstance<DispatchQueue>::ScopedOverride scope =
        platform::dispatch::mainQueueInstance().install(std::make_shared<DispatchQueue>("main"));
    ~MainQueueScope() { platform::dispatch::mainQueue().sync([] {}); }
};

void BM_YardstickMapUpsertAndPost(benchmark::State& state) {
    MainQueueScope main;
    const auto reports = advertisements();
    std::unordered_map<WexBase::UUID, std::int64_t> table;
    std::size_t at = 0;
    for (auto _ : state) {
        const auto& report = reports[at++ % reports.size()];
        table[report.peripheral] = report.rssi;
        platform::dispatch::postToMain([] {});
    }
}

void BM_ProviderAdvertisement(benchmark::State& state) {
    MainQueueScope main;
    const auto reports = advertisements();
    auto central = std::make_shared<BenchCentral>();
    auto provider = Wexlo::BLEAboutWindowNodeProvider::make(
        {.central = central,
         .makeMotionReader = [](DispatchQueue queue) {
             return WexCore::HeadsetMotionReader::make(queue, {.poseSource = nullptr});
         }});
    provider->start();
    std::size_t at = 0;
    for (auto _ : state) central->report(reports[at++ % reports.size()]);
    provider->stop();
}

// What the provider does while it holds its lock.
void BM_ProviderLockHold(benchmark::State& state) {
    const auto reports = advertisements();
    WexBase::ReadWriteLock lock;
    Wexlo::AboutWindowNodeTable table;
    const auto& clock = platform::dispatch::Clock::steady();
    std::size_t at = 0;
    for (auto _ : state) {
        const auto& report = reports[at++ % reports.size()];
        const auto deadline = clock.now() + 20s;
        WexBase::WriteGuard guard(lock);
        benchmark::DoNotOptimize(table.upsert(report.peripheral, report.rssi, deadline));
    }
}

// The hero and 50 nodes, all there at once.
class FiftyNodesProvider final : public Wexlo::AboutWindowNodeProvider {
public:
    void setAddNode(NodeCallback callback) override { addNode = std::move(callback); }
    void setUpdateNode(NodeCallback) override {}
    void setFlashNode(NodeCallback) override {}
    void setRemoveNode(NodeCallback) override {}
    void setPoseChanged(PoseCallback) override {}
    void start() override {
        platform::dispatch::postToMain([add = addNode] {
            for (int index = 0; index < 50; ++index) add({.index = index, .id = WexBase::UUID().uuidString(), .rssi = -30 - index});
        });
    }
    void stop() override {}

    NodeCallback addNode;
};

void pictureFrames(benchmark::State& state, int blurRadius) {
    platform::dispatch::ManualClock clock;
    auto model = Wexlo::AboutWindowNodeAnimationViewModel::make(std::make_shared<FiftyNodesProvider>());
    Wexlo::AboutWindowNodeAnimationViewModelAdapter adapter(model);
    Wexlo::AboutWindowAnimationClock animationClock(clock);
    const QByteArray qml = "import QtQuick\nimport Wexlo.About\n"
                           "AboutWindowNodeAnimationView { viewModel: pictureModel; clock: pictureClock; blurRadius: " +
                           QByteArray::number(blurRadius) + " }\n";
    QuickBench::Scene scene(
        qml,
        [&](QQmlEngine& engine) {
            Wexlo::addAboutViews(engine);
            engine.rootContext()->setContextProperty("pictureModel", &adapter);
            engine.rootContext()->setContextProperty("pictureClock", &animationClock);
        },
        QSize(420, 420));
    auto* animator = scene.view->rootObject()->findChild<Wexlo::AboutWindowNodeAnimator*>("animator");
    if (animator == nullptr || !QuickBench::spinUntil([&] { return scene.frames > 0 && animator->rowCount() == 51; })) {
        state.SkipWithError("no picture");
        return;
    }
    clock.advance(3s); // grown
    QuickBench::measureRepaints(state, *scene.view, [&](bool) {
        clock.advance(16ms);
        animationClock.tick();
    });
}

void BM_PictureFrameWithoutBlur(benchmark::State& state) { pictureFrames(state, 0); }
void BM_PictureFrameWithBlur(benchmark::State& state) { pictureFrames(state, 50); }

BENCHMARK(BM_YardstickMapUpsertAndPost);
BENCHMARK(BM_ProviderAdvertisement);
BENCHMARK(BM_ProviderLockHold);
BENCHMARK(BM_PictureFrameWithoutBlur)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureFrameWithBlur)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return QuickBench::runOffscreenBenchmarks(argc, argv, [](const BenchSummary& summary) {
        summary.printRatio("advertisement through the provider / map upsert and post (target <= 2)",
                           "BM_YardstickMapUpsertAndPost", "BM_ProviderAdvertisement");
        summary.printRatio("provider lock hold / map upsert and post", "BM_YardstickMapUpsertAndPost",
                           "BM_ProviderLockHold");
        summary.printRatio("frame time, 51 nodes with blur / without (at most 4)", "BM_PictureFrameWithoutBlur",
                           "BM_PictureFrameWithBlur");
    });
}
