/*
 * Reads the Do Not Disturb flag from the session and republishes it through a Subject on the main
 * queue. A session event or a direct call runs the static update(), which reads on the caller's
 * thread and queues the store and the send. Callbacks and queued blocks share ownership of State
 * instead of pointing at the monitor, so they can outlast it.
 */
#include "WexCore/SystemState/DNDMonitor.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/session/SystemSession.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexCore {

namespace {

const platform::log::Logger& dndLogger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "DNDMonitor");
    return logger;
}

} // namespace

DNDMonitor::DNDMonitor(std::shared_ptr<platform::session::SystemSession> session)
    : state_(std::make_shared<State>()) {
    state_->session = std::move(session);
}

DNDMonitor::~DNDMonitor() {
    // Cleared before the registrations are dropped, so a block already queued finds it false and
    // publishes nothing.
    state_->alive.store(false);
    WexBase::UnfairLockGuard guard(lock_);
    registrations_.clear();
}

void DNDMonitor::start() {
    dndLogger().debug("start");
    auto registration = state_->session->observe([state = state_](const platform::session::SessionEvent& event) {
        if (state->alive && std::holds_alternative<platform::session::SessionEvent::DoNotDisturbChanged>(event.change))
            update(state);
    });
    {
        WexBase::UnfairLockGuard guard(lock_);
        registrations_.push_back(std::move(registration));
    }
    update();
}

void DNDMonitor::update() { update(state_); }

void DNDMonitor::update(const std::shared_ptr<State>& state) {
    bool enabled = false;
    try {
        enabled = state->session->isDoNotDisturbEnabled();
    } catch (const std::exception&) {
        enabled = false;
    }
    dndLogger().debug(enabled ? "DND is on" : "DND is off");
    platform::dispatch::mainQueue().async([state, enabled] {
        if (!state->alive) return;
        // Stored before sending, so an observer that calls isDNDEnabled() gets the value just
        // sent.
        state->isDNDEnabled.store(enabled);
        state->updates.send(enabled);
    });
}

WexBase::Cancellable DNDMonitor::observeIsDNDEnabled(std::function<void(const bool&)> observer) const {
    return state_->updates.sink(std::move(observer));
}

} // namespace WexCore
