#pragma once

// The hide timer of a window shown for a while (the proximity card, the
// action HUD, the Now Playing HUD): each showing restarts it, and when it
// fires the owner's hide runs on the owner's queue.
//
// GUARANTEES
// - Used on the owner's queue only (the owner's own confinement covers it).
// - restart() replaces a hide still pending: only the last showing's timer
//   fires. cancel() removes the pending one at once.
// - The owner is held weakly: a timer that fires after the owner has gone
//   does nothing.
//
//   timer_.restart(queue_, options_.hangTime, weak_from_this(), &ActionHUDController::hide);
//   timer_.cancel();   // in hide()

#include "platform/dispatch/DispatchQueue.hpp"

#include <memory>
#include <optional>

namespace WexUI {

class PresentationTimer {
public:
    template <class Owner>
    void restart(const platform::dispatch::DispatchQueue& queue, platform::dispatch::Clock::Duration hangTime,
                 std::weak_ptr<Owner> owner, void (Owner::*hide)()) {
        cancel();
        pending_ = queue.asyncAfter(hangTime, [owner = std::move(owner), hide] {
            if (const auto self = owner.lock()) ((*self).*hide)();
        });
    }

    void cancel() {
        if (pending_) pending_->cancel();
        pending_.reset();
    }

private:
    std::optional<platform::dispatch::WorkItem> pending_{};
};

} // namespace WexUI
