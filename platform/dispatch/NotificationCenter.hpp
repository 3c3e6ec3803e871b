#pragma once

// The process's notification centre: named notifications with user info,
// posted and observed inside one process (notifications between processes
// are platform::notify's).
//
// GUARANTEES
// - post() delivers to every registration whose name matches and whose sender
//   filter is absent or equal to the poster's sender: synchronously on the
//   posting thread, in registration order, when the registration has no
//   queue; else asynchronously on its queue.
// - Several notifications posted together reach a queue in one delivery
//   (one wake-up), which runs its handlers in the order the notifications
//   and registrations came; what each handler receives, and the order on
//   every queue, are as if they had been posted one by one.
// - Handlers run with no lock of the centre held; they may post, observe and
//   cancel tokens (their own included).
// - A token (WexBase::Cancellable) ends its registration when cancelled or
//   destroyed: no delivery starts after that, also none already queued (one
//   already running on another thread may finish).
//
//   auto token = NotificationCenter::defaultCenter().addObserver(
//       "didChangeExternally", &store, mainQueue(), [](const Notification& n) { handle(n.userInfo); });
//   NotificationCenter::defaultCenter().post("didChangeExternally", &store, Value::Dictionary{{"reason", 0}});

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexBase/Value.hpp"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::dispatch {

struct Notification {
    std::string name{};
    // Identifies the object that posted (compared, never dereferenced).
    const void* sender = nullptr;
    // Absent when the poster gave none.
    std::optional<WexBase::Value::Dictionary> userInfo{};
    // A typed value for observers in this process (empty unless the poster
    // set one); addMainQueueObserver() reads it by type.
    std::any object{};
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // The one centre of the process, made on first use and never released.
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    void post(Notification notification) const;
    // Posts each in turn, with one delivery per queue (see above).
    void post(std::vector<Notification> notifications) const;
    void post(std::string name, const void* sender = nullptr,
              std::optional<WexBase::Value::Dictionary> userInfo = std::nullopt) const;

    // Observes notifications named `name` from `sender` (nullptr: any
    // sender), delivered on `queue` (nullopt: on the posting thread).
    WexBase::Cancellable addObserver(std::string name, const void* sender, std::optional<DispatchQueue> queue,
                                     Handler handler);

private:
    struct Registration;
    struct Registry {
        WexBase::UnfairLock lock;
        std::vector<std::shared_ptr<Registration>> list WEX_GUARDED_BY(lock);
    };
    // Shared with the tokens, which may outlive the centre.
    std::shared_ptr<Registry> registry_;
};

} // namespace platform::dispatch
