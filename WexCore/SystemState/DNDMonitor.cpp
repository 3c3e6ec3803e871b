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

DNDMonitor::DNDMonitor(std::shared_ptr<platform::session::SystemSession> session) : session_(std::move(session)) {}

DNDMonitor::~DNDMonitor() {
    alive_->store(false);
    WexBase::UnfairLockGuard guard(lock_);
    registrations_.clear();
}

void DNDMonitor::start() {
    dndLogger().debug("start");
    auto registration = session_->observe([this, alive = alive_](const platform::session::SessionEvent& event) {
        if (*alive && std::holds_alternative<platform::session::SessionEvent::DoNotDisturbChanged>(event.change))
            update();
    });
    {
        WexBase::UnfairLockGuard guard(lock_);
        registrations_.push_back(std::move(registration));
    }
    update();
}

void DNDMonitor::update() {
    bool enabled = false;
    try {
        enabled = session_->isDoNotDisturbEnabled();
    } catch (const std::exception&) {
        enabled = false;
    }
    dndLogger().debug(enabled ? "DND is on" : "DND is off");
    platform::dispatch::mainQueue().async([this, alive = alive_, enabled] {
        if (!*alive) return;
        isDNDEnabled_.store(enabled);
        updates_.send(enabled);
    });
}

WexBase::Cancellable DNDMonitor::observeIsDNDEnabled(std::function<void(const bool&)> observer) const {
    return updates_.sink(std::move(observer));
}

} // namespace WexCore
