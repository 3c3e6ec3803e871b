#pragma once

// Qt Quick scenes for the user-interface benchmarks: a scene shown in a
// window of 540x620 that counts its presented frames, a spin of the event
// loop until a condition holds, the process's resident memory, and the
// first-frame and repaint measurements of a bench's own scene type.

#include "bench/BenchSummary.hpp"

#include "platform/ui/QmlModule.hpp"
#include "platform/ui/UiApplication.hpp"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace QuickBench {

inline const QSize sceneSize(540, 620);

inline bool spinUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

inline long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// The item named `name` at or below root, through the visual children.
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root == nullptr || root->objectName() == name) return root;
    for (auto* child : root->childItems()) {
        if (auto* found = findItem(child, name)) return found;
    }
    return nullptr;
}

// A shown scene and the frames it has presented. `prepare` readies the
// engine before the scene loads (modules, context properties).
struct Scene {
    std::unique_ptr<QQuickView> view;
    int frames = 0;

    explicit Scene(const QByteArray& qml, const std::function<void(QQmlEngine&)>& prepare = {},
                   QSize size = sceneSize)
        : view(std::make_unique<QQuickView>()) {
        platform::ui::addUiModule(*view->engine());
        if (prepare) prepare(*view->engine());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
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

// Made, loaded and shown until its first frame, once per iteration, with
// the resident memory the last one added as the counter resident_KiB.
inline void firstFrame(benchmark::State& state, const QByteArray& qml,
                       const std::function<void(QQmlEngine&)>& prepare = {}) {
    long added = 0;
    for (auto _ : state) {
        const long before = residentKiB();
        Scene scene(qml, prepare);
        if (!spinUntil([&] { return scene.frames > 0; })) state.SkipWithError("no frame");
        added = residentKiB() - before;
    }
    state.counters["resident_KiB"] = static_cast<double>(added);
}

// Full repaints of a shown scene whose root has a `color`: a new ground colour
// dirties the whole window; grabWindow() renders it at once (the offscreen
// platform paces shown frames by a timer, which would be measured instead).
inline void repaintFrames(benchmark::State& state, Scene& scene) {
    if (!spinUntil([&] { return scene.frames > 0; })) state.SkipWithError("no first frame");
    auto* root = scene.view->rootObject();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        root->setProperty("color", flip ? QColor("#8aa2c9") : QColor("#8aa2c8"));
        benchmark::DoNotOptimize(scene.view->grabWindow());
    }
}

// Made, loaded, shown, first frame presented; the resident memory the last
// scene added as the counter resident_KiB.
template <class SceneType>
void measureFirstFrame(benchmark::State& state, const QByteArray& qml) {
    long added = 0;
    for (auto _ : state) {
        const long before = residentKiB();
        SceneType scene(qml);
        if (!spinUntil([&] { return scene.frames > 0; })) state.SkipWithError("no frame");
        added = residentKiB() - before;
    }
    state.counters["resident_KiB"] = static_cast<double>(added);
}

// Frame time: each iteration changes the scene (change(true), then
// change(false) ...) and renders the whole window with grabWindow() (the
// offscreen platform paces shown frames by a timer, which would be measured
// instead).
inline void measureRepaints(benchmark::State& state, QQuickWindow& window, const std::function<void(bool)>& change) {
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        change(flip);
        benchmark::DoNotOptimize(window.grabWindow());
    }
}

// "resident memory added by the last scene: empty window N KiB, <label> N KiB".
inline void printResidentMemory(const BenchSummary& summary, const std::string& empty, const std::string& scene,
                                const char* label) {
    const auto emptyKiB = summary.counter(empty, "resident_KiB");
    const auto sceneKiB = summary.counter(scene, "resident_KiB");
    if (emptyKiB && sceneKiB) {
        std::printf("resident memory added by the last scene: empty window %.0f KiB, %s %.0f KiB\n", *emptyKiB, label,
                    *sceneKiB);
    }
}

// main() of a user-interface bench: the offscreen platform and the software
// Qt Quick backend, the application object, then the benchmarks and summary.
inline int runOffscreenBenchmarks(int argc, char** argv, const std::function<void(const BenchSummary&)>& summary) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    platform::ui::UiApplication application(argc, argv);
    return runBenchmarksWithSummary(argc, argv, summary);
}

} // namespace QuickBench
