/*
 * Keeps the readings as plain values behind one lock, so that a test decides what the code under
 * test sees. The setters change a reading silently; send() first stores what its event carries and
 * then calls the observers, so one that reads the session back finds that value or a later one.
 * The lock is released before any observer runs, so an observer may call the session again. The
 * object has to be owned by a shared_ptr: without one the tokens hold an empty weak pointer and
 * end nothing.
 */
#pragma once

// A SystemSession that tests drive: set the readings, send events. send()
// records what the event says (a PrepareForSleep records nothing) and
// delivers it on the queue given, or synchronously without one.
//
//   auto session = std::make_shared<MemorySystemSession>();
//   session->send({SessionEvent::ScreenSaverChanged{true}});

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/session/SystemSession.hpp"

#include "WexBase/UnfairLock.hpp"

#include <map>
#include <optional>
#include <variant>

namespace platform::session {

class MemorySystemSession final : public SystemSession, public std::enable_shared_from_this<MemorySystemSession> {
public:
    explicit MemorySystemSession(std::optional<platform::dispatch::DispatchQueue> queue = std::nullopt)
        : queue_(std::move(queue)) {}

    std::optional<SessionState> sessionState() const override {
        WexBase::UnfairLockGuard lock(lock_);
        return state_;
    }
    std::vector<Inhibitor> listInhibitors() const override {
        WexBase::UnfairLockGuard lock(lock_);
        // Counted before the failure check, so a read that throws counts too.
        ++inhibitorReads_;
        if (inhibitorsFail_) throw SessionError(*inhibitorsFail_);
        return inhibitors_;
    }
    bool isScreenSaverActive() const override {
        WexBase::UnfairLockGuard lock(lock_);
        return screenSaver_;
    }
    DisplayPower displayPower() const override {
        WexBase::UnfairLockGuard lock(lock_);
        return display_;
    }
    bool isDoNotDisturbEnabled() const override {
        WexBase::UnfairLockGuard lock(lock_);
        return doNotDisturb_;
    }

    WexBase::Cancellable observe(std::function<void(const SessionEvent&)> observer) override {
        WexBase::UnfairLockGuard lock(lock_);
        const auto id = nextId_++;
        // Held by shared_ptr so that send() can copy the pointers under the lock and call the
        // functions after releasing it, whatever happens to the map meanwhile.
        observers_[id] = std::make_shared<std::function<void(const SessionEvent&)>>(std::move(observer));
        // The token may outlive the session, so it holds a weak pointer and does nothing once the
        // session is gone. Ids are not handed out twice, so it cannot remove another registration.
        return WexBase::Cancellable([weak = weak_from_this(), id] {
            if (auto self = weak.lock()) {
                WexBase::UnfairLockGuard lock(self->lock_);
                self->observers_.erase(id);
            }
        });
    }

    // Readings changed without an event (a state the sources missed).
    void setSessionState(std::optional<SessionState> state) {
        WexBase::UnfairLockGuard lock(lock_);
        state_ = state;
    }
    void setScreenSaverActive(bool active) {
        WexBase::UnfairLockGuard lock(lock_);
        screenSaver_ = active;
    }
    void setDisplayPower(DisplayPower power) {
        WexBase::UnfairLockGuard lock(lock_);
        display_ = power;
    }
    void setDoNotDisturb(bool enabled) {
        WexBase::UnfairLockGuard lock(lock_);
        doNotDisturb_ = enabled;
    }
    // Replaces both values: leaving out `failure` clears an earlier one. With a failure set,
    // listInhibitors() throws on each call and the list is not returned.
    void setInhibitors(std::vector<Inhibitor> inhibitors, std::optional<std::string> failure = std::nullopt) {
        WexBase::UnfairLockGuard lock(lock_);
        inhibitors_ = std::move(inhibitors);
        inhibitorsFail_ = std::move(failure);
    }
    int inhibitorReads() const {
        WexBase::UnfairLockGuard lock(lock_);
        return inhibitorReads_;
    }

    void send(const SessionEvent& event) {
        std::vector<std::shared_ptr<std::function<void(const SessionEvent&)>>> observers;
        {
            WexBase::UnfairLockGuard lock(lock_);
            record(event);
            for (const auto& [id, observer] : observers_) observers.push_back(observer);
        }
        for (const auto& observer : observers) {
            // The task copies the event, because it may run after send() has returned and the
            // caller's event is gone.
            if (queue_) queue_->async([observer, event] { (*observer)(event); });
            else (*observer)(event);
        }
    }

private:
    // Lock, Unlock and PrepareForShutdown store nothing either. After a Lock alone lockedHint is
    // unchanged; a test that wants it true sends a SessionChanged as well.
    void record(const SessionEvent& event) WEX_REQUIRES(lock_) {
        if (const auto* c = std::get_if<SessionEvent::SessionChanged>(&event.change)) state_ = c->state;
        if (const auto* c = std::get_if<SessionEvent::ScreenSaverChanged>(&event.change)) screenSaver_ = c->active;
        if (const auto* c = std::get_if<SessionEvent::DisplayPowerChanged>(&event.change)) display_ = c->power;
        if (const auto* c = std::get_if<SessionEvent::DoNotDisturbChanged>(&event.change)) doNotDisturb_ = c->enabled;
    }

    std::optional<platform::dispatch::DispatchQueue> queue_;
    mutable WexBase::UnfairLock lock_;
    // Starts as an active, unlocked session; a test of a missing session has to set none.
    std::optional<SessionState> state_ WEX_GUARDED_BY(lock_) = SessionState{.active = true};
    std::vector<Inhibitor> inhibitors_ WEX_GUARDED_BY(lock_);
    std::optional<std::string> inhibitorsFail_ WEX_GUARDED_BY(lock_);
    mutable int inhibitorReads_ WEX_GUARDED_BY(lock_) = 0;
    bool screenSaver_ WEX_GUARDED_BY(lock_) = false;
    DisplayPower display_ WEX_GUARDED_BY(lock_) = DisplayPower::on;
    bool doNotDisturb_ WEX_GUARDED_BY(lock_) = false;
    // Ids rise and the map is ordered, so send() goes through the observers in the order they
    // registered.
    std::map<int, std::shared_ptr<std::function<void(const SessionEvent&)>>> observers_ WEX_GUARDED_BY(lock_);
    int nextId_ WEX_GUARDED_BY(lock_) = 0;
};

} // namespace platform::session
