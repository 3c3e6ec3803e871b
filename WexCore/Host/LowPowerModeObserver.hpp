#pragma once

// Follows the system's low-power mode (power-profiles-daemon's "power-saver"
// profile) and reports each state it records to one callback on the queue
// the owner gives, including the state found at creation and at activation.
//
//   LowPowerModeObserver observer(queue, [](bool lowPower) { refresh(); });
//   observer.activate();          // reports again, then every change
//   bool now = observer.currentState();   // from any thread
//
// A change signal that leaves the mode as recorded reports nothing; two
// racing signals may both record the same new state, so owners tolerate a
// repeated report.

#include "WexBase/ReadWriteLock.hpp"
#include "WexBase/Cancellable.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace platform::power {
class HostPowerMonitor;
}

namespace WexCore {

class LowPowerModeObserver {
public:
    struct Options {
        // Reads the mode now; default: platform::power::HostPower.
        std::function<bool()> isLowPowerModeEnabled{};
        // The change signals; default: a monitor of the observer's own, made by activate().
        std::shared_ptr<platform::power::HostPowerMonitor> monitor{};
    };

    LowPowerModeObserver(platform::dispatch::DispatchQueue queue, std::function<void(bool)> callback, Options options);
    LowPowerModeObserver(platform::dispatch::DispatchQueue queue, std::function<void(bool)> callback)
        : LowPowerModeObserver(std::move(queue), std::move(callback), Options{}) {}
    // Ends the registration; reports still queued find the observer gone and do nothing.
    ~LowPowerModeObserver();

    LowPowerModeObserver(const LowPowerModeObserver&) = delete;
    LowPowerModeObserver& operator=(const LowPowerModeObserver&) = delete;

    // Records the mode now and follows its changes; a second call replaces
    // the registration.
    void activate();
    bool currentState() const;

    const platform::dispatch::DispatchQueue& callbackQueue() const { return callbackQueue_; }

private:
    struct State;

    platform::dispatch::DispatchQueue callbackQueue_;
    std::shared_ptr<State> state_;
};

} // namespace WexCore
