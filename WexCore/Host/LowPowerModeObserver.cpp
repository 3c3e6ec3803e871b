/*
 * Records the low-power mode and passes it to the owner's callback on the given queue. The
 * constructor and activate read and report it without comparing, while a monitor signal reports
 * only a mode that differs from the recorded one. The monitor's block and the queued reports hold
 * the shared State weakly, so neither keeps it alive.
 */
#include "WexCore/Host/LowPowerModeObserver.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/log/Logger.hpp"
#include "platform/power/HostPower.hpp"
#include "platform/power/HostPowerSources.hpp"

namespace WexCore {

struct LowPowerModeObserver::State : std::enable_shared_from_this<State> {
    State(platform::dispatch::DispatchQueue queue, std::function<void(bool)> callback, Options options)
        : queue(std::move(queue)), callback(std::move(callback)), options(std::move(options)) {}

    const platform::dispatch::DispatchQueue queue;
    const std::function<void(bool)> callback;
    Options options;
    const platform::log::Logger logger{WexBase::BuildIdentity::identifier("WexCore"), "LowPowerModeObserver"};

    mutable WexBase::ReadWriteLock lock;
    bool currentState WEX_GUARDED_BY(lock) = false;
    WexBase::Cancellable notificationToken WEX_GUARDED_BY(lock);

    bool read() const {
        return options.isLowPowerModeEnabled ? options.isLowPowerModeEnabled()
                                             : platform::power::HostPower().isLowPowerModeEnabled();
    }

    // Stores the state and reports it on the callback queue, while the observer lives.
    void updateState(bool state) {
        {
            WexBase::WriteGuard guard(lock);
            currentState = state;
        }
        // The block carries the state of this update, so a later change arrives as a report of its
        // own and doesn't alter this one.
        queue.async([weak = weak_from_this(), state] {
            if (auto self = weak.lock()) self->callback(state);
        });
    }

    bool recorded() const {
        WexBase::ReadGuard guard(lock);
        return currentState;
    }

    void lowPowerModeStateChanged() {
        const bool now = read();
        if (now == recorded()) return;
        logger.debug(std::string("lowPowerModeStateChanged(_:) ") + (now ? "true" : "false"));
        updateState(now);
    }
};

LowPowerModeObserver::LowPowerModeObserver(platform::dispatch::DispatchQueue queue, std::function<void(bool)> callback,
                                           Options options)
    : callbackQueue_(queue), state_(std::make_shared<State>(std::move(queue), std::move(callback), std::move(options))) {
    // Done here and not in State's constructor, because weak_from_this works only once a
    // shared_ptr owns the State.
    state_->updateState(state_->read());
}

LowPowerModeObserver::~LowPowerModeObserver() {
    WexBase::Cancellable token;
    {
        WexBase::WriteGuard guard(state_->lock);
        // Takes the token out under the lock but cancels it after release, since a signal being
        // handled needs the same lock.
        token = std::move(state_->notificationToken);
    }
    token.cancel();
}

void LowPowerModeObserver::activate() {
    state_->logger.debug("activate()");
    // The monitor stays in the options, so a second activate registers with the same one.
    if (!state_->options.monitor) state_->options.monitor = std::make_shared<platform::power::HostPowerMonitor>();
    state_->updateState(state_->read());
    auto token = state_->options.monitor->observe([weak = std::weak_ptr(state_)] {
        if (auto state = weak.lock()) state->lowPowerModeStateChanged();
    });
    WexBase::Cancellable previous;
    {
        WexBase::WriteGuard guard(state_->lock);
        // The new registration is in place before the old one is cancelled, which leaves no gap
        // without signals.
        previous = std::exchange(state_->notificationToken, std::move(token));
    }
    previous.cancel();
}

bool LowPowerModeObserver::currentState() const { return state_->recorded(); }

} // namespace WexCore
