/*
 * Reads the application's notification authorization status once, in the background, and keeps it
 * for later queries. The manager and the queued work share one state object: activate() marks it
 * active and queues the question, the work stores the answer, and the getters read it under the
 * same lock.
 */
#include "WexUI/Notifications/WUIUserNotificationsManager.hpp"

#include "WexUI/WexUIConstants.hpp"

#include "WexBase/UnfairLock.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <string>

namespace WexUI {

namespace {

using platform::usernotifications::AuthorizationStatus;

std::string describe(AuthorizationStatus status) {
    switch (status) {
    case AuthorizationStatus::notDetermined: return "notDetermined";
    case AuthorizationStatus::denied: return "denied";
    case AuthorizationStatus::authorized: return "authorized";
    case AuthorizationStatus::provisional: return "provisional";
    case AuthorizationStatus::ephemeral: return "ephemeral";
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler can warn about an enumerator added later.
    return "unknown";
}

} // namespace

// Held by shared pointer, so a queued block owns what it uses and needs no pointer to the manager.
struct WUIUserNotificationsManager::State {
    explicit State(Options options)
        : center(std::move(options.center)),
          queue(options.queue.value_or(platform::dispatch::DispatchQueue("WUIUserNotificationsManager"))) {}

    const std::shared_ptr<platform::usernotifications::UserNotificationCenter> center;
    const platform::dispatch::DispatchQueue queue;
    const WexFoundation::DiskLog log{WexUIConstants::subsystemName(), "WUIUserNotificationsManager"};
    mutable WexBase::UnfairLock lock;
    bool isActive WEX_GUARDED_BY(lock) = false;
    std::optional<AuthorizationStatus> status WEX_GUARDED_BY(lock);
};

WUIUserNotificationsManager::WUIUserNotificationsManager(Options options)
    : state_(std::make_shared<State>(std::move(options))) {}

// The empty block waits its turn behind an ask already queued, so sync() returns after that ask.
// This relies on a queue that runs one block at a time.
WUIUserNotificationsManager::~WUIUserNotificationsManager() { state_->queue.sync([] {}); }

void WUIUserNotificationsManager::activate() {
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        // Test and set happen under one lock, so of two threads calling at once only one goes on
        // to ask.
        if (state_->isActive) return;
        state_->isActive = true;
    }
    state_->log.log("activate()");
    // Without a centre the manager still counts as active, but the status stays empty.
    if (!state_->center) return;
    state_->queue.async([state = state_] {
        // Asked without holding the lock, so the getters do not block while the centre answers.
        const auto status = state->center->authorizationStatus();
        {
            WexBase::UnfairLockGuard guard(state->lock);
            state->status = status;
        }
        state->log.log("Notification authorization status: " + describe(status));
    });
}

bool WUIUserNotificationsManager::isActive() const {
    WexBase::UnfairLockGuard guard(state_->lock);
    return state_->isActive;
}

// Empty means that activate() was not called, that the answer is still pending, or that there is
// no centre.
std::optional<platform::usernotifications::AuthorizationStatus> WUIUserNotificationsManager::authorizationStatus() const {
    WexBase::UnfairLockGuard guard(state_->lock);
    return state_->status;
}

} // namespace WexUI
