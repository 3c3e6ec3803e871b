// The user-interface core against bare Qt, offscreen on the software Qt
// Quick backend (what CI and headless machines run):
// - first frame (made, loaded, shown, first frame presented) and frame time
//   (a full repaint rendered by grabWindow) of a 540x620 scene of Glass
//   cards against an empty Qt Quick window of that size (targets: at most 5x
//   and 2x), with the resident memory each scene adds;
// - a main-queue hop (postToMain until it has run on the Qt loop) against a
//   queued QMetaObject::invokeMethod (target: at most 1.5x).

#include "BenchSummary.hpp"
#include "bench/ui/QuickSceneBench.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/QmlModule.hpp"
#include "platform/ui/UiApplication.hpp"

#include <QColor>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const QSize sceneSize(540, 620);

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

// A shown scene and the frames it has presented.
struct Scene {
    std::unique_ptr<QQuickView> view;
    int frames = 0;

    explicit Scene(const QByteArray& qml) : view(std::make_unique<QQuickView>()) {
        platform::ui::addUiModule(*view->engine());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(sceneSize);
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, [this] { ++frames; });
        QQmlComponent component(view->engine());
        component.setData(qml, QUrl());
        auto* root = qobject_cast<QQuickItem*>(component.create());
        if (root == nullptr) {
            std::fprintf(stderr, "scene does not load: %s\n", qPrintable(component.errorString()));
            std::abort();
        }
        view->setContent(QUrl(), nullptr, root);
        view->show();
    }

};

void firstFrame(benchmark::State& state, const QByteArray& qml) { measureFirstFrame<Scene>(state, qml); }

void frameTime(benchmark::State& state, const QByteArray& qml) {
    Scene scene(qml);
    if (!spinUntil([&] { return scene.frames > 0; })) state.SkipWithError("no first frame");
    auto* root = scene.view->rootObject();
    // A new ground colour dirties the whole window.
    measureRepaints(state, *scene.view, [root](bool flip) {
        root->setProperty("color", flip ? QColor("#8aa2c9") : QColor("#8aa2c8"));
    });
}

void BM_EmptyWindowFirstFrame(benchmark::State& state) { firstFrame(state, emptyScene); }
void BM_GlassCardsFirstFrame(benchmark::State& state) { firstFrame(state, glassScene); }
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    platform::ui::UiApplication application(argc, argv);
    return runBenchmarksWithSummary(argc, argv, [](const BenchSummary& summary) {
        summary.printRatio("first frame, glass cards / empty window (target <= 5)", "BM_EmptyWindowFirstFrame",
                           "BM_GlassCardsFirstFrame");
        summary.printRatio("frame time, glass cards / empty window (target <= 2)", "BM_EmptyWindowFrame",
                           "BM_GlassCardsFrame");
        summary.printRatio("main-queue hop / queued invokeMethod (target <= 1.5)", "BM_InvokeMethodHop",
                           "BM_MainQueueHop");
        printResidentMemory(summary, "BM_EmptyWindowFirstFrame", "BM_GlassCardsFirstFrame", "glass cards");
    });
}
