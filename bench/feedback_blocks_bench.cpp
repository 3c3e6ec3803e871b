// The feedback window's building blocks against bare Qt, offscreen on the
// software Qt Quick backend:
// - first frame (made, loaded, shown, first frame presented) and scroll frame
//   time (the list moved by 40 px and rendered by grabWindow) of a 540x620
//   KnownIssuesView holding 1,000 issues, against an empty Qt Quick window of
//   that size (first frame and a full repaint; targets: at most 4x and 2x),
//   with the resident memory each scene adds;
// - icon loads per render of an AppIconView rendered again and again without
//   a trigger (target: zero).

#include "BenchSummary.hpp"
#include "bench/ui/QuickScene.hpp"

#include "feedback-ui/AppIconView.hpp"
#include "feedback-ui/KnownIssuesModel.hpp"
#include "feedback-ui/TellkitModule.hpp"

#include "platform/workspace/InMemoryWorkspace.hpp"

#include "WexFoundation/Concurrency/Published.hpp"

#include <QQmlContext>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using QuickBench::Scene;
using QuickBench::spinUntil;

const QByteArray emptyScene = "import QtQuick\nRectangle { color: \"#ececec\" }\n";

const QByteArray issuesScene = R"(
import QtQuick
import TellkitUI
KnownIssuesView { viewModel: issues }
)";

const QByteArray iconScene = R"(
import QtQuick
import TellkitUI
Rectangle {
    color: "#ececec"
    AppIconView { objectName: "icon"; source: Tellkit.chatApplicationIconSource(); size: 70 }
}
)";

std::vector<TellkitCore::KnownIssue> thousandIssues() {
    std::vector<TellkitCore::KnownIssue> issues;
    for (int index = 0; index < 1000; ++index) {
        issues.push_back({"issue-" + std::to_string(index),
                          "Issue " + std::to_string(index) +
                              ": the battery level of the left bud can lag behind while charging in the case."});
    }
    return issues;
}

// The TellkitUI module with an in-memory workspace and the issues as `issues`.
struct TellkitFixture {
    WexFoundation::Published<std::vector<TellkitCore::KnownIssue>> issues{thousandIssues()};
    std::shared_ptr<platform::workspace::InMemoryWorkspace> workspace =
        std::make_shared<platform::workspace::InMemoryWorkspace>();

    std::function<void(QQmlEngine&)> prepare() {
        return [this](QQmlEngine& engine) {
            TellkitUI::addModule(engine, {.workspace = workspace});
            engine.rootContext()->setContextProperty("issues", new TellkitUI::KnownIssuesModel(issues, &engine));
        };
    }
};

void BM_EmptyWindowFirstFrame(benchmark::State& state) { QuickBench::firstFrame(state, emptyScene); }
void BM_KnownIssuesFirstFrame(benchmark::State& state) {
    TellkitFixture fixture;
    QuickBench::firstFrame(state, issuesScene, fixture.prepare());
}

void BM_EmptyWindowFrame(benchmark::State& state) {
    Scene scene(emptyScene);
    QuickBench::repaintFrames(state, scene);
}

void BM_KnownIssuesScrollFrame(benchmark::State& state) {
    TellkitFixture fixture;
    Scene scene(issuesScene, fixture.prepare());
    if (!spinUntil([&] { return scene.frames > 0; })) state.SkipWithError("no first frame");
    auto* list = scene.view->rootObject()->findChild<QQuickItem*>("knownIssuesList");
    if (!list) {
        state.SkipWithError("no list");
        return;
    }
    double y = list->property("contentY").toDouble();
    const double top = y;
    for (auto _ : state) {
        // Down by 40 px per frame; back to the top after 40,000 px.
        y = y - top > 40000 ? top : y + 40;
        list->setProperty("contentY", y);
        benchmark::DoNotOptimize(scene.view->grabWindow());
    }
}

void BM_AppIconRender(benchmark::State& state) {
    TellkitFixture fixture;
    Scene scene(iconScene, fixture.prepare());
    if (!spinUntil([&] { return scene.frames > 0; })) state.SkipWithError("no first frame");
    auto* icon = scene.view->rootObject()->findChild<QQuickItem*>("icon");
    auto* provider = icon ? qobject_cast<TellkitUI::AppIconView::Provider*>(icon->property("provider").value<QObject*>())
                          : nullptr;
    if (!provider) {
        state.SkipWithError("no icon provider");
        return;
    }
    const int loadsBefore = provider->loadCount();
    QuickBench::repaintFrames(state, scene);
    state.counters["loads_per_render"] =
        static_cast<double>(provider->loadCount() - loadsBefore) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_EmptyWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_KnownIssuesFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EmptyWindowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KnownIssuesScrollFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppIconRender)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return QuickBench::runOffscreenBenchmarks(argc, argv, [](const BenchSummary& summary) {
        summary.printRatio("first frame, 1,000 known issues / empty window (target <= 4)", "BM_EmptyWindowFirstFrame",
                           "BM_KnownIssuesFirstFrame");
        summary.printRatio("frame time, known issues scrolling / empty window (target <= 2)", "BM_EmptyWindowFrame",
                           "BM_KnownIssuesScrollFrame");
        const auto empty = summary.counter("BM_EmptyWindowFirstFrame", "resident_KiB");
        const auto issues = summary.counter("BM_KnownIssuesFirstFrame", "resident_KiB");
        if (empty && issues)
            std::printf("resident memory added by the last scene: empty window %.0f KiB, 1,000 known issues %.0f KiB\n",
                        *empty, *issues);
        if (const auto loads = summary.counter("BM_AppIconRender", "loads_per_render"))
            std::printf("icon loads per render (target 0): %.3f\n", *loads);
    });
}
