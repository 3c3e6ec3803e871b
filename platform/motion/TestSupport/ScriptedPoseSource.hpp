/*
 * Plays back one stored reading: setReading() replaces it and currentPose() returns a copy without
 * using it up, so a pose repeats until the next set. Before the first set a poll gives neither
 * pose nor error. One lock covers the reading and both counters, so one thread can script while
 * another polls.
 */
#pragma once

// A pose source whose answers the test sets: each poll gives the current
// reading; it counts polls and starts.

#include "platform/motion/PoseSource.hpp"

#include "WexBase/UnfairLock.hpp"

namespace platform::motion {

class ScriptedPoseSource final : public PoseSource {
public:
    explicit ScriptedPoseSource(bool canStart = true) : canStart_(canStart) {}

    bool startReceiving() override {
        WexBase::UnfairLockGuard guard(lock_);
        // Refused starts are counted too.
        ++starts_;
        return canStart_;
    }
    PoseReading currentPose() override {
        WexBase::UnfairLockGuard guard(lock_);
        ++polls_;
        return reading_;
    }

    void setReading(PoseReading reading) {
        WexBase::UnfairLockGuard guard(lock_);
        reading_ = std::move(reading);
    }
    int starts() const {
        WexBase::UnfairLockGuard guard(lock_);
        return starts_;
    }
    int polls() const {
        WexBase::UnfairLockGuard guard(lock_);
        return polls_;
    }

private:
    mutable WexBase::UnfairLock lock_;
    const bool canStart_;
    PoseReading reading_ WEX_GUARDED_BY(lock_);
    int starts_ WEX_GUARDED_BY(lock_) = 0;
    int polls_ WEX_GUARDED_BY(lock_) = 0;
};

} // namespace platform::motion
