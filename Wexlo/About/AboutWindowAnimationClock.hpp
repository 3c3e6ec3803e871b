#pragma once

// The time the live picture's animations read: seconds on a platform clock
// since this object was made, refreshed about sixty times a second while
// running (from the start; the picture stops it while off screen, and a
// restart reads the clock at once). On a ManualClock the picture stands
// still until the test advances it.

#include "platform/dispatch/Clock.hpp"

#include <QObject>
#include <QTimer>

namespace Wexlo {

class AboutWindowAnimationClock : public QObject {
    Q_OBJECT
    Q_PROPERTY(double time READ time NOTIFY timeChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    explicit AboutWindowAnimationClock(platform::dispatch::Clock clock = platform::dispatch::Clock::steady(),
                                       QObject* parent = nullptr);

    double time() const { return time_; }
    bool running() const { return timer_.isActive(); }
    void setRunning(bool running);
    // Reads the clock now; the timer calls it each frame.
    void tick();

signals:
    void timeChanged();
    void runningChanged();

private:
    const platform::dispatch::Clock clock_;
    const platform::dispatch::Clock::TimePoint origin_;
    double time_ = 0;
    QTimer timer_;
};

} // namespace Wexlo
