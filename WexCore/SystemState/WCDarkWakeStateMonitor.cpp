/*
 * Turns the session's sleep notices into a sleeping or userWake state and publishes its changes.
 * An event passes from the session callback to the monitor's background queue, where
 * handlePowerEvent() logs it, and then to the main queue, where it is compared, stored and sent.
 * Both hops carry a copy of the shared alive flag, which the destructor clears.
 */
#include "WexCore/SystemState/WCDarkWakeStateMonitor.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/session/SystemSession.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexCore {

namespace {

const platform::log::Logger& darkWakeLogger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "WCDarkWakeStateMonitor");
    return logger;
}

} // namespace

WCDarkWakeStateMonitor::WCDarkWakeStateMonitor(std::shared_ptr<platform::session::SystemSession> session)
    : session_(std::move(session)),
      queue_("WCDarkWakeStateMonitor", {.qualityOfService = platform::dispatch::QualityOfService::background}) {}

WCDarkWakeStateMonitor::~WCDarkWakeStateMonitor() {
    invalidate();
    alive_->store(false);
}

void WCDarkWakeStateMonitor::activate() {
    WexBase::UnfairLockGuard guard(lock_);
    // activated_ is not set back by invalidate(), so a second activate() registers nothing even
    // after the first registration was cancelled.
    if (activated_) return;
    activated_ = true;
    darkWakeLogger().debug("activate");
    events_ = session_->observe([this, alive = alive_](const platform::session::SessionEvent& event) {
        const auto* sleep = std::get_if<platform::session::SessionEvent::PrepareForSleep>(&event.change);
        // The flag is tested before queue_ is used, as queue_ belongs to the monitor; the copied
        // pointer keeps the flag itself readable afterwards.
        if (sleep == nullptr || !*alive) return;
        const auto state = sleep->start ? WCDarkWakeState::sleeping : WCDarkWakeState::userWake;
        queue_.async([this, alive, state] {
            if (*alive) handlePowerEvent(state);
        });
    });
    darkWakeLogger().debug("Scheduled power event handler");
}

void WCDarkWakeStateMonitor::invalidate() {
    darkWakeLogger().debug("invalidate");
    WexBase::UnfairLockGuard guard(lock_);
    events_.cancel();
}

WexBase::Cancellable
WCDarkWakeStateMonitor::observeCurrentState(std::function<void(const WCDarkWakeState&)> observer) const {
    return changes_.sink(std::move(observer));
}

void WCDarkWakeStateMonitor::handlePowerEvent(WCDarkWakeState state) {
    darkWakeLogger().debug("Power event -> " + std::string(WexFoundation::caseName(state)));
    switch (state) {
    case WCDarkWakeState::darkWake: darkWakeLogger().debug("🌑 Dark Wake"); break;
    case WCDarkWakeState::userWake: darkWakeLogger().debug("👨‍💻 User Wake"); break;
    case WCDarkWakeState::sleeping: darkWakeLogger().debug("😴 Sleeping"); break;
    }
    platform::dispatch::mainQueue().async([this, alive = alive_, state] {
        // Compared here and not when the event arrives, so each block sees the result of those
        // before it; two wakes in a row send at most one change.
        if (!*alive || currentState_.load() == state) return;
        currentState_.store(state);
        changes_.send(state);
    });
}

} // namespace WexCore
