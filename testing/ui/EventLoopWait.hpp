#pragma once

// Runs the Qt event loop until a condition holds or a bound passes, for
// programs outside the test kit (the check programs that tests run on a
// display of their own, the benches) that have no test framework to wait
// with.
//
//   if (!WexTesting::spinEventLoopUntil([&] { return window.isExposed(); }, std::chrono::seconds(10))) return 1;

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>

namespace WexTesting {

// True once done() holds; false when the bound passes first.
inline bool spinEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > bound.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace WexTesting
