// The onboarding window against bare Qt, offscreen on the software Qt Quick
// backend, over the tests' stand-ins (scripted permissions, no helper):
// - first frame (flow and window made, shown, the step's view loaded and
//   the window painted once) at the intro and at the permissions step,
//   against an empty Qt Quick window of 460x600 (target: at most 4x), with
//   the resident memory each adds;
// - frame time of a step change (intro to permissions and back: the step's
//   view made and the window painted), against a repaint of the empty window
//   (target: at most 2x);
// - the confetti's frame time at `small`, where particles render (an OpenGL
//   backend; the software backend draws none, and the bench says so);
// - an idle window: the process's CPU time and the frames drawn over 5 s of
//   a sleeping event loop, the window shown and left alone, with the
//   application's animations: at the intro (its sweep runs while shown), at
//   the permissions step, and at the intro with the window hidden; against
//   an empty Qt Quick window of the same size (goal: no frame and next to no
//   CPU while nothing changes).

#include "BenchSummary.hpp"
#include "bench/ui/QuickScene.hpp"

#include "Wexlo/Documentation/DocumentationManager.hpp"
#include "Wexlo/Onboarding/AppOnboardingScreen.hpp"
#include "Wexlo/Onboarding/AppOnboardingWindow.hpp"
#include "Wexlo/Onboarding/OnboardingViews.hpp"
#include "Wexlo/Onboarding/tests/OnboardingFlowFixture.hpp"

#include "WexFoundation/Localization/Bundle.hpp"

#include <QEventLoop>
#include <QQuickWindow>
#include <QTimer>
#include <QSGRendererInterface>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <utility>

namespace {

const QSize windowSize(460, 600);
const QByteArray emptyScene = "import QtQuick\nRectangle { color: \"#ececec\" }\n";

std::shared_ptr<const Wexlo::DocumentationManager> documentation() {
    static const auto manager = std::make_shared<const Wexlo::DocumentationManager>(WexFoundation::Bundle::installed("Wexlo"));
    return manager;
}

struct EmptyScene : QuickBench::Scene {
    explicit EmptyScene(const QByteArray& qml) : QuickBench::Scene(qml, {}, windowSize) {}
};

// A flow over the stand-ins in its window, not yet shown; still pictures
// unless asked for the application's animations.
struct OnboardingWindow {
    explicit OnboardingWindow(bool animated = false) : animations(animated) {}
    bool animations;
    OnboardingTesting::OnboardingStandIns standIns;
    std::shared_ptr<Wexlo::AppOnboardingFlow> flow = standIns.makeFlow();
    std::unique_ptr<Wexlo::AppOnboardingWindow> window = std::make_unique<Wexlo::AppOnboardingWindow>(
        flow, [this](const std::shared_ptr<Wexlo::AppOnboardingFlow>& shown) {
            return new Wexlo::AppOnboardingScreen({.steps = {.flow = shown},
                                                   .documentation = documentation(),
                                                   .sendTelemetry = [](const WexFoundation::TrustedTelemetrySignal&) {},
                                                   .presentFeedbackForm = [](std::optional<int>) {},
                                                   .animations = animations});
        });

    Wexlo::AppOnboardingScreen& screen() const { return *static_cast<Wexlo::AppOnboardingScreen*>(window->content()); }

    // Goes to the step and paints the window once its view is loaded.
    bool paint(const WexUI::OnboardingStepPtr& step, const char* kind) {
        OnboardingTesting::onMain([&] { flow->go(step); });
        if (!QuickBench::spinUntil([&] { return screen().stepKind() == kind; })) return false;
        benchmark::DoNotOptimize(window->grab());
        return true;
    }
};

void BM_EmptyWindowFirstFrame(benchmark::State& state) { QuickBench::measureFirstFrame<EmptyScene>(state, emptyScene); }

void firstFrameAt(benchmark::State& state, bool permissions) {
    long added = 0;
    for (auto _ : state) {
        const long before = QuickBench::residentKiB();
        OnboardingWindow onboarding;
        if (permissions) OnboardingTesting::onMain([&] { onboarding.flow->go(onboarding.flow->permissionsStep()); });
        onboarding.window->show();
        const char* kind = permissions ? "permissions" : "intro";
        if (!QuickBench::spinUntil([&] { return onboarding.screen().stepKind() == kind; })) {
            state.SkipWithError("the step never showed");
            return;
        }
        benchmark::DoNotOptimize(onboarding.window->grab());
        added = QuickBench::residentKiB() - before;
    }
    state.counters["resident_KiB"] = static_cast<double>(added);
}

void BM_IntroStepFirstFrame(benchmark::State& state) { firstFrameAt(state, false); }
void BM_PermissionsStepFirstFrame(benchmark::State& state) { firstFrameAt(state, true); }

void BM_EmptyWindowFrame(benchmark::State& state) {
    EmptyScene scene(emptyScene);
    if (!QuickBench::spinUntil([&] { return scene.frames > 0; })) state.SkipWithError("no first frame");
    auto* root = scene.view->rootObject();
    QuickBench::measureRepaints(state, *scene.view, [root](bool flip) {
        root->setProperty("color", flip ? QColor("#ededed") : QColor("#ececec"));
    });
}

void BM_StepChangeFrame(benchmark::State& state) {
    OnboardingWindow onboarding;
    onboarding.window->show();
    if (!QuickBench::spinUntil([&] { return onboarding.screen().stepKind() == "intro"; })) {
        state.SkipWithError("no intro");
        return;
    }
    bool forward = false;
    for (auto _ : state) {
        forward = !forward;
        const bool painted = forward ? onboarding.paint(onboarding.flow->permissionsStep(), "permissions")
                                     : onboarding.paint(onboarding.flow->introStep(), "intro");
        if (!painted) {
            state.SkipWithError("the step never showed");
            return;
        }
    }
}

void BM_ConfettiSmallFrame(benchmark::State& state) {
    QuickBench::Scene scene("import QtQuick\nimport Wexlo.Onboarding\n"
                            "OnboardingConfettiViewModifier { enabled: true; amount: 0\n"
                            "  Item { width: 460; height: 600 } }\n",
                            [](QQmlEngine& engine) { Wexlo::addOnboardingViews(engine); }, windowSize);
    if (!QuickBench::spinUntil([&] { return scene.frames > 0; })) state.SkipWithError("no first frame");
    if (scene.view->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        state.SkipWithError("the software renderer draws no particles");
        return;
    }
    QuickBench::measureRepaints(state, *scene.view, [](bool) {});
}

// One idle stretch: the event loop left to sleep for 5 s; the counters are
// the process's CPU milliseconds and the frames, each per second.
constexpr int kIdleMilliseconds = 5000;
void measureIdle(benchmark::State& state, QQuickWindow& window) {
    int frames = 0;
    const auto counting = QObject::connect(&window, &QQuickWindow::afterRendering, [&] { ++frames; });
    double cpuSeconds = 0;
    for (auto _ : state) {
        frames = 0;
        const auto cpuBefore = std::clock();
        QEventLoop loop;
        QTimer::singleShot(kIdleMilliseconds, &loop, &QEventLoop::quit);
        loop.exec();
        cpuSeconds = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    }
    QObject::disconnect(counting);
    state.counters["cpu_ms_per_s"] = cpuSeconds * 1000 / (kIdleMilliseconds / 1000.0);
    state.counters["frames_per_s"] = frames / (kIdleMilliseconds / 1000.0);
}

void BM_EmptyWindowIdle(benchmark::State& state) {
    EmptyScene scene(emptyScene);
    if (!QuickBench::spinUntil([&] { return scene.frames > 0; })) return state.SkipWithError("no first frame");
    measureIdle(state, *scene.view);
}

// The window at a step with the application's animations, shown (or
// hidden), after its reveal or transition has ended.
void idleAt(benchmark::State& state, bool permissions, bool hidden) {
    OnboardingWindow onboarding(true);
    if (permissions) OnboardingTesting::onMain([&] { onboarding.flow->go(onboarding.flow->permissionsStep()); });
    onboarding.window->show();
    const char* kind = permissions ? "permissions" : "intro";
    if (!QuickBench::spinUntil([&] { return onboarding.screen().stepKind() == kind; })) {
        return state.SkipWithError("the step never showed");
    }
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();
    if (hidden) onboarding.window->hide();
    measureIdle(state, *onboarding.screen().quickWindow());
}

void BM_IntroIdle(benchmark::State& state) { idleAt(state, false, false); }
void BM_PermissionsIdle(benchmark::State& state) { idleAt(state, true, false); }
void BM_IntroHiddenIdle(benchmark::State& state) { idleAt(state, false, true); }

BENCHMARK(BM_EmptyWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_IntroStepFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PermissionsStepFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EmptyWindowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepChangeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConfettiSmallFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyWindowIdle)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IntroIdle)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PermissionsIdle)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IntroHiddenIdle)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

void printSummary(const BenchSummary& summary) {
    summary.printRatio("frame time, confetti at small / empty window (no goal set)", "BM_EmptyWindowFrame",
                       "BM_ConfettiSmallFrame");
    // An idle window's cost has no ratio: the yardstick's is next to nothing.
    for (const auto& [name, label] : {std::pair{"BM_EmptyWindowIdle", "empty window"},
                                      std::pair{"BM_IntroIdle", "intro, sweep running"},
                                      std::pair{"BM_PermissionsIdle", "permissions step"},
                                      std::pair{"BM_IntroHiddenIdle", "intro, window hidden"}}) {
        const auto cpu = summary.counter(name, "cpu_ms_per_s");
        const auto frames = summary.counter(name, "frames_per_s");
        if (!cpu || !frames) {
            std::printf("idle, %s: not measured\n", label);
            continue;
        }
        std::printf("idle, %s: %.1f ms CPU per s, %.1f frames per s (goal: 0 frames while nothing changes)\n", label,
                    *cpu, *frames);
    }
}

int main(int argc, char** argv) {
    // WEXLO_BENCH_OPENGL=1 keeps the platform and renderer the environment
    // names (under Xvfb: xcb and Mesa's OpenGL), where particles render:
    //   WEXLO_BENCH_OPENGL=1 QT_QPA_PLATFORM=xcb xvfb-run -a onboarding_window_bench --benchmark_filter='Frame'
    if (qEnvironmentVariableIsSet("WEXLO_BENCH_OPENGL")) {
        platform::ui::UiApplication application(argc, argv);
        return runBenchmarksWithSummary(argc, argv, printSummary);
    }
    return QuickBench::runOffscreenBenchmarks(argc, argv, [](const BenchSummary& summary) {
        summary.printRatio("first frame, intro step / empty window (target <= 4)", "BM_EmptyWindowFirstFrame",
                           "BM_IntroStepFirstFrame");
        summary.printRatio("first frame, permissions step / empty window (target <= 4)", "BM_EmptyWindowFirstFrame",
                           "BM_PermissionsStepFirstFrame");
        summary.printRatio("frame time, step change / empty window (target <= 2)", "BM_EmptyWindowFrame",
                           "BM_StepChangeFrame");
        QuickBench::printResidentMemory(summary, "BM_EmptyWindowFirstFrame", "BM_IntroStepFirstFrame", "intro step");
        QuickBench::printResidentMemory(summary, "BM_EmptyWindowFirstFrame", "BM_PermissionsStepFirstFrame",
                                        "permissions step");
        printSummary(summary);
    });
}
