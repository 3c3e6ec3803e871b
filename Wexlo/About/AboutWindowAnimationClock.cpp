/*
 * Turns a platform clock into a QML time property, refreshed by a repeating timer.
 */
#include "Wexlo/About/AboutWindowAnimationClock.hpp"

#include <chrono>

namespace Wexlo {

AboutWindowAnimationClock::AboutWindowAnimationClock(platform::dispatch::Clock clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), origin_(clock_.now()) {
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, &AboutWindowAnimationClock::tick);
    timer_.start();
}

void AboutWindowAnimationClock::setRunning(bool running) {
    if (running == timer_.isActive()) return;
    if (running) {
        // The origin never moves: stopped at 2 s and restarted at 5 s, time jumps straight to 5.
        tick();
        timer_.start();
    } else {
        timer_.stop();
    }
    emit runningChanged();
}

void AboutWindowAnimationClock::tick() {
    const double now = std::chrono::duration<double>(clock_.now() - origin_).count();
    // A clock that has not advanced causes no signal, hence no binding updates.
    if (now == time_) return;
    time_ = now;
    emit timeChanged();
}

} // namespace Wexlo
