#pragma once

// A main queue on a manual clock and an in-memory session delivering on it,
// for the system-state monitors.

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/session/TestSupport/MemorySystemSession.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace WexCore::testing {

class MainQueueOnManualClock : public ::testing::Test {
protected:
    // Runs what the main queue holds, and what that queued in turn.
    void drain() {
        for (int round = 0; round < 6; ++round) platform::dispatch::mainQueue().sync([] {});
    }
    void advance(std::chrono::milliseconds duration) {
        drain();
        clock.advance(duration);
        drain();
    }
    template <class F>
    void onMain(F&& work) {
        platform::dispatch::mainQueue().sync(std::function<void()>(std::forward<F>(work)));
    }

    platform::dispatch::ManualClock clock;
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(std::make_shared<platform::dispatch::DispatchQueue>(
            "main", platform::dispatch::QueueOptions{.clock = &clock}));
    std::shared_ptr<platform::session::MemorySystemSession> session =
        std::make_shared<platform::session::MemorySystemSession>(platform::dispatch::mainQueue());
};

} // namespace WexCore::testing
