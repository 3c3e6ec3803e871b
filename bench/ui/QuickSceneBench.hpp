#pragma once

// Helpers of the benchmarks that show Qt Quick scenes offscreen: spinning
// the event loop until a condition holds, the process's resident memory, the
// first-frame and repaint measurements of a scene type (made from QML text,
// counting its presented frames in `frames`). In a folder of its own, so
// that the header check parses it with its includers' Qt flags.

#include "bench/BenchSummary.hpp"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

// Runs the event loop until done() (true) or ten seconds passed (false).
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

// Made, loaded, shown, first frame presented; the resident memory the last
// scene added as the counter resident_KiB.
template <class Scene>
void measureFirstFrame(benchmark::State& state, const QByteArray& qml) {
    long added = 0;
    for (auto _ : state) {
        const long before = residentKiB();
        Scene scene(qml);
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
