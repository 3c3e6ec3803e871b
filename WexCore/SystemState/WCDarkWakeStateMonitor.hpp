#pragma once

// Follows this computer's power events (logind's PrepareForSleep: true is
// sleep, false is a wake by the user) and publishes the last one as
// currentState(), on the main queue.
//
// GUARANTEES
// - Events are classified on the monitor's own serial queue; currentState()
//   changes only on the main queue, and only to a different value; observers
//   of the state run there after each change.
// - activate() acts once; invalidate() ends the event registration, and a
//   later activate() does nothing (the monitor stays closed).
//
//   WCDarkWakeStateMonitor monitor(session);
//   monitor.activate();
//   auto token = monitor.observeCurrentState([](WCDarkWakeState state) { ... });

#include "WexCore/SystemState/WCDarkWakeState.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <functional>
#include <memory>

namespace platform::session {
class SystemSession;
}

namespace WexCore {

class WCDarkWakeStateMonitor {
public:
    // Over the power events (non-null).
    explicit WCDarkWakeStateMonitor(std::shared_ptr<platform::session::SystemSession> session);
    ~WCDarkWakeStateMonitor();
    WCDarkWakeStateMonitor(const WCDarkWakeStateMonitor&) = delete;
    WCDarkWakeStateMonitor& operator=(const WCDarkWakeStateMonitor&) = delete;

    void activate();
    void invalidate();

    WCDarkWakeState currentState() const { return currentState_.load(); }
    // Each change of currentState(), on the main queue.
    [[nodiscard]] WexBase::Cancellable observeCurrentState(std::function<void(const WCDarkWakeState&)> observer) const;

    // One power event, classified on the monitor's queue.
    void handlePowerEvent(WCDarkWakeState state);

private:
    std::shared_ptr<platform::session::SystemSession> session_;
    platform::dispatch::DispatchQueue queue_;
    std::atomic<WCDarkWakeState> currentState_{WCDarkWakeState::userWake};
    WexFoundation::Subject<WCDarkWakeState> changes_;
    WexBase::UnfairLock lock_;
    bool activated_ WEX_GUARDED_BY(lock_) = false;
    WexBase::Cancellable events_ WEX_GUARDED_BY(lock_);
    // Checked by work queued for the main queue; the monitor may end first.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace WexCore
