// The user-interface core against bare Qt, offscreen on the software Qt
// Quick backend (what CI and headless machines run):
// - first frame (made, loaded, shown, first frame presented) and frame time
//   (a full repaint rendered by grabWindow) of a 540x620 scene of Glass
//   cards against an empty Qt Quick window of that size (targets: at most 5x
//   and 2x), with the resident memory each scene adds;
// - a main-queue hop (postToMain until it has run on the Qt loop) against a
//   queued QMetaObject::invokeMethod (target: at most 1.5x).

#include "BenchSummary.hpp"
#include "bench/ui/QuickScene.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <QColor>
#include <QCoreApplication>
#include <QQuickItem>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using QuickBench::Scene;
using QuickBench::spinUntil;

const QByteArray emptyScene = "import QtQuick\nRectangle { color: \"#8aa2c8\" }\n";

// Eighteen cards of two lines each, in a grid, on a coloured ground.
const QByteArray glassScene = R"(
import QtQuick
import Wexlo.Ui
Rectangle {
    color: "#8aa2c8"
    GlassContainer {
        anchors.fill: parent
        anchors.margins: 12
        Grid {
            columns: 3
            spacing: 10
            Repeater {
                model: 18
                Glass {
                    width: 164; height: 92
                    Column {
                        x: 12; y: 12; spacing: 4
                        PlainText { text: "Headset " + index; font: Theme.headline }
                        PlainText { text: "Connected · 85 %"; font: Theme.subheadline; color: Theme.secondaryLabel }
                    }
                }
            }
        }
    }
}
)";

void frameTime(benchmark::State& state, const QByteArray& qml) {
    Scene scene(qml);
    QuickBench::repaintFrames(state, scene);
}

void BM_EmptyWindowFirstFrame(benchmark::State& state) { QuickBench::firstFrame(state, emptyScene); }
void BM_GlassCardsFirstFrame(benchmark::State& state) { QuickBench::firstFrame(state, glassScene); }
void BM_EmptyWindowFrame(benchmark::State& state) { frameTime(state, emptyScene); }
void BM_GlassCardsFrame(benchmark::State& state) { frameTime(state, glassScene); }

void BM_MainQueueHop(benchmark::State& state) {
    for (auto _ : state) {
        bool ran = false;
        platform::dispatch::postToMain([&ran] { ran = true; });
        while (!ran) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void BM_InvokeMethodHop(benchmark::State& state) {
    for (auto _ : state) {
        bool ran = false;
        QMetaObject::invokeMethod(qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
        while (!ran) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

BENCHMARK(BM_EmptyWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GlassCardsFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EmptyWindowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlassCardsFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainQueueHop);
BENCHMARK(BM_InvokeMethodHop);

} // namespace

int main(int argc, char** argv) {
    return QuickBench::runOffscreenBenchmarks(argc, argv, [](const BenchSummary& summary) {
        summary.printRatio("first frame, glass cards / empty window (target <= 5)", "BM_EmptyWindowFirstFrame",
                           "BM_GlassCardsFirstFrame");
        summary.printRatio("frame time, glass cards / empty window (target <= 2)", "BM_EmptyWindowFrame",
                           "BM_GlassCardsFrame");
        summary.printRatio("main-queue hop / queued invokeMethod (target <= 1.5)", "BM_InvokeMethodHop",
                           "BM_MainQueueHop");
        const auto empty = summary.counter("BM_EmptyWindowFirstFrame", "resident_KiB");
        const auto glass = summary.counter("BM_GlassCardsFirstFrame", "resident_KiB");
        if (empty && glass) {
            std::printf("resident memory added by the last scene: empty window %.0f KiB, glass cards %.0f KiB\n", *empty,
                        *glass);
        }
    });
}
