#pragma once

// The product's user notifications: made by the helper's runtime over the
// desktop's notification centre and activated while the helper finishes
// launching. Posting joins it with its first caller.
//
// GUARANTEES
// - activate() returns at once; the first call asks the centre for the
//   application's authorization status on a worker queue (the centre's calls
//   block on the bus), keeps it and logs it. Later calls change nothing.
// - authorizationStatus() is the status read by activate(); none before it
//   has been read.
// - The destructor waits for an ask under way (bounded by the centre's own
//   time-out), so nothing of the manager runs once it is gone. Do not
//   destroy it on the queue it asks on.
//
//   WUIUserNotificationsManager notifications({.center = center});
//   notifications.activate();

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/usernotifications/UserNotificationCenter.hpp"

#include <memory>
#include <optional>

namespace WexUI {

class WUIUserNotificationsManager {
public:
    struct Options {
        std::shared_ptr<platform::usernotifications::UserNotificationCenter> center;
        // Where the centre is asked; a queue of the manager's own when none.
        std::optional<platform::dispatch::DispatchQueue> queue{};
    };

    explicit WUIUserNotificationsManager(Options options);
    ~WUIUserNotificationsManager();
    WUIUserNotificationsManager(const WUIUserNotificationsManager&) = delete;
    WUIUserNotificationsManager& operator=(const WUIUserNotificationsManager&) = delete;

    void activate();
    bool isActive() const;
    std::optional<platform::usernotifications::AuthorizationStatus> authorizationStatus() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace WexUI
