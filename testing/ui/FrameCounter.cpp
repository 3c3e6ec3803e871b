/*
 * An atomic count, raised by a slot on the window's afterRendering signal, is what every method
 * here reads. The measuring methods spin the event loop on the calling thread and compare readings
 * of it without resetting it, so they can follow one another on one counter.
 */
#include "testing/ui/FrameCounter.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace WexTesting {

FrameCounter::FrameCounter(QQuickWindow* window) {
    if (window == nullptr) {
        ADD_FAILURE() << "FrameCounter: no window";
        return;
    }
    // Direct, so the count rises in whichever thread renders. The lambda holds its own share of
    // the count, which therefore outlives the counter if a call is still running.
    connection_ = QObject::connect(
        window, &QQuickWindow::afterRendering, window, [frames = frames_] { ++*frames; }, Qt::DirectConnection);
}

FrameCounter::~FrameCounter() { QObject::disconnect(connection_); }

int FrameCounter::framesOver(std::chrono::milliseconds span) {
    const int before = frames();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < span.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return frames() - before;
}

bool FrameCounter::waitUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds bound) {
    QElapsedTimer total;
    total.start();
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    int seen = frames();
    while (total.elapsed() < bound.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (const int now = frames(); now != seen) {
            seen = now;
            // Each new frame restarts the quiet clock: with quiet at 500 ms and a last frame at
            // 300 ms, true comes at about 800 ms.
            sinceFrame.restart();
        } else if (sinceFrame.elapsed() >= quiet.count()) {
            return true;
        }
    }
    return false;
}

} // namespace WexTesting
