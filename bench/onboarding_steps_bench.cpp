// The onboarding intro and the documentation sheet against bare Qt,
// offscreen on the software Qt Quick backend, in a 460x500 window:
// - first frame (made, loaded, shown, first frame presented) of the intro
//   step and of the sheet showing the licence agreement, against an empty Qt
//   Quick window (target: at most 4x), with the resident memory each adds;
// - frame time while the hero button's band sweeps (the Canvas repainted at
//   a new offset), rendered by grabWindow, against a repaint of the empty
//   window (target: at most 2x).

#include "BenchSummary.hpp"
#include "bench/ui/QuickScene.hpp"

#include "Wexlo/Documentation/DocumentationManager.hpp"
#include "Wexlo/Documentation/DocumentationSheet.hpp"
#include "Wexlo/Onboarding/AppOnboardingIntroStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingIntroStepModel.hpp"
#include "Wexlo/Onboarding/OnboardingViews.hpp"

#include "WexFoundation/Localization/Bundle.hpp"
#include "feedback-ui/TellkitModule.hpp"

#include <QColor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTextBrowser>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const QSize windowSize(460, 500);

std::shared_ptr<const Wexlo::DocumentationManager> documentation() {
    static const auto manager = std::make_shared<const Wexlo::DocumentationManager>(WexFoundation::Bundle::installed("Wexlo"));
    return manager;
}

const QByteArray emptyScene = "import QtQuick\nRectangle { color: \"#ececec\" }\n";
const QByteArray introScene = "import QtQuick\nimport Wexlo.Onboarding\n"
                              "Rectangle { color: \"#ececec\"\n"
                              "  AppOnboardingIntroStepView { anchors.fill: parent; step: intro; revealDuration: 0 } }\n";

// The intro's model, kept for the whole run; each scene shows it.
Wexlo::AppOnboardingIntroStepModel& introModel() {
    static Wexlo::AppOnboardingIntroStepModel model(Wexlo::AppOnboardingIntroStepModel::Options{
        .step = std::make_shared<Wexlo::AppOnboardingIntroStep>(), .documentation = documentation()});
    return model;
}

struct Scene : QuickBench::Scene {
    explicit Scene(const QByteArray& qml)
        : QuickBench::Scene(
              qml,
              [](QQmlEngine& engine) {
                  Wexlo::addOnboardingViews(engine);
                  // The intro's icon view (AppIconView), as the onboarding screen adds it.
                  TellkitUI::addModule(engine, {});
                  engine.rootContext()->setContextProperty("intro", &introModel());
              },
              windowSize) {}
};

void BM_EmptyWindowFirstFrame(benchmark::State& state) { QuickBench::measureFirstFrame<Scene>(state, emptyScene); }
void BM_IntroStepFirstFrame(benchmark::State& state) { QuickBench::measureFirstFrame<Scene>(state, introScene); }

// Made, shown and painted once with the agreement laid out.
void BM_DocumentationSheetFirstFrame(benchmark::State& state) {
    const auto eula = documentation()->document(Wexlo::DocumentationItemID::EULA);
    long added = 0;
    for (auto _ : state) {
        const long before = QuickBench::residentKiB();
        Wexlo::DocumentationSheet sheet(eula, {.documentationFolder = documentation()->documentationFolder(),
                                               .screenAvailableHeight = [] { return std::optional<double>(); }});
        sheet.resize(windowSize);
        sheet.show();
        benchmark::DoNotOptimize(sheet.grab());
        added = QuickBench::residentKiB() - before;
    }
    state.counters["resident_KiB"] = static_cast<double>(added);
}

void BM_EmptyWindowFrame(benchmark::State& state) {
    Scene scene(emptyScene);
    if (!QuickBench::spinUntil([&] { return scene.frames > 0; })) state.SkipWithError("no first frame");
    auto* root = scene.view->rootObject();
    QuickBench::measureRepaints(state, *scene.view, [root](bool flip) {
        root->setProperty("color", flip ? QColor("#ededed") : QColor("#ececec"));
    });
}

// The band at two offsets in turn, as the running sweep moves it.
void BM_HeroSweepFrame(benchmark::State& state) {
    Scene scene(introScene);
    auto* hero = QuickBench::findItem(scene.view->rootObject(), "heroLabel");
    if (hero == nullptr || !QuickBench::spinUntil([&] { return scene.frames > 0; })) {
        state.SkipWithError("no first frame");
        return;
    }
    hero->setProperty("sweeps", false);
    QuickBench::measureRepaints(state, *scene.view, [hero](bool flip) { hero->setProperty("animationProgress", flip ? 0.6 : 0.3); });
}

BENCHMARK(BM_EmptyWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_IntroStepFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DocumentationSheetFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EmptyWindowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeroSweepFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    return QuickBench::runOffscreenBenchmarks(argc, argv, [](const BenchSummary& summary) {
        summary.printRatio("first frame, intro step / empty window (target <= 4)", "BM_EmptyWindowFirstFrame",
                           "BM_IntroStepFirstFrame");
        summary.printRatio("first frame, documentation sheet (EULA) / empty window (target <= 4)",
                           "BM_EmptyWindowFirstFrame", "BM_DocumentationSheetFirstFrame");
        summary.printRatio("frame time, hero sweep / empty window (target <= 2)", "BM_EmptyWindowFrame",
                           "BM_HeroSweepFrame");
        QuickBench::printResidentMemory(summary, "BM_EmptyWindowFirstFrame", "BM_IntroStepFirstFrame", "intro step");
        QuickBench::printResidentMemory(summary, "BM_EmptyWindowFirstFrame", "BM_DocumentationSheetFirstFrame",
                                        "documentation sheet");
    });
}
