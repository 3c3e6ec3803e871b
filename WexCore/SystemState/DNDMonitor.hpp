#pragma once

// The desktop's Do Not Disturb state, published on the main queue.
//
// GUARANTEES
// - Each update reads the state afresh (a failed read counts as off) and
//   sets isDNDEnabled() on the main queue, also when it did not change, so
//   observers see every update.
// - start() registers again on every call (each registration lives as long
//   as the monitor) and updates once at once.
// - The monitor may be destroyed on any thread while a reading or a
//   publication is under way: that one ends on state it holds and publishes
//   nothing.
//
//   DNDMonitor dnd(session);
//   dnd.start();
//   auto token = dnd.observeIsDNDEnabled([](bool on) { ... });

#include "WexFoundation/Concurrency/Subject.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace platform::session {
class SystemSession;
}

namespace WexCore {

class DNDMonitor {
public:
    // Over the Do Not Disturb source (non-null).
    explicit DNDMonitor(std::shared_ptr<platform::session::SystemSession> session);
    ~DNDMonitor();
    DNDMonitor(const DNDMonitor&) = delete;
    DNDMonitor& operator=(const DNDMonitor&) = delete;

    void start();
    // Reads the state and schedules its publication.
    void update();

    bool isDNDEnabled() const { return state_->isDNDEnabled.load(); }
    // Each publication (changed or not), on the main queue.
    [[nodiscard]] WexBase::Cancellable observeIsDNDEnabled(std::function<void(const bool&)> observer) const;

private:
    // What the session's callbacks and the main queue's blocks use: they hold
    // it, so one under way when the monitor is destroyed finds it intact.
    struct State {
        std::shared_ptr<platform::session::SystemSession> session;
        std::atomic<bool> alive{true};
        std::atomic<bool> isDNDEnabled{false};
        WexFoundation::Subject<bool> updates;
    };
    static void update(const std::shared_ptr<State>& state);

    const std::shared_ptr<State> state_;
    WexBase::UnfairLock lock_;
    std::vector<WexBase::Cancellable> registrations_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore
