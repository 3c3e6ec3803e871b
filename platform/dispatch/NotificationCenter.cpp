/*
 * Registers handlers by notification name and runs them when a matching notification is posted.
 * The post() overloads all end in the vector one, which copies the matching registrations out
 * under the registry lock, then calls handlers without a queue directly and gathers the others
 * into batches by queue. A token and a batch still in flight share the registration, so its active
 * flag stops calls that have already left the registry.
 */
#include "platform/dispatch/NotificationCenter.hpp"

#include <algorithm>
#include <atomic>

namespace platform::dispatch {

struct NotificationCenter::Registration {
    std::string name;
    const void* sender = nullptr;
    std::optional<DispatchQueue> queue;
    Handler handler;
    std::atomic<bool> active{true};
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Not destroyed at exit, so code that runs during static destruction can still post and
    // cancel.
    static auto* const center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() : registry_(std::make_shared<Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::post(std::string name, const void* sender,
                              std::optional<WexBase::Value::Dictionary> userInfo) const {
    post(Notification{.name = std::move(name), .sender = sender, .userInfo = std::move(userInfo)});
}

void NotificationCenter::post(Notification notification) const {
    std::vector<Notification> one;
    one.push_back(std::move(notification));
    post(std::move(one));
}

void NotificationCenter::post(std::vector<Notification> notifications) const {
    using Call = std::pair<std::shared_ptr<Registration>, std::shared_ptr<const Notification>>;
    struct Delivery {
        DispatchQueue queue;
        std::vector<Call> calls;
    };
    std::vector<Delivery> deliveries;
    // Queued calls go out before a synchronous handler runs, so that work
    // it hands to a queue still lands after them.
    const auto deliver = [&deliveries] {
        for (auto& delivery : deliveries) {
            delivery.queue.async([calls = std::move(delivery.calls)] {
                for (const auto& [registration, notification] : calls) {
                    // Read just before each call, so a handler earlier in the batch can still
                    // cancel a later one.
                    if (registration->active) registration->handler(*notification);
                }
            });
        }
        deliveries.clear();
    };
    for (auto& notification : notifications) {
        std::vector<std::shared_ptr<Registration>> matching;
        {
            // Each notification reads the registry afresh: an observer added by a synchronous
            // handler misses the current notification but can get later ones in the same vector.
            WexBase::UnfairLockGuard guard(registry_->lock);
            for (const auto& registration : registry_->list) {
                if (registration->name == notification.name &&
                    (!registration->sender || registration->sender == notification.sender)) {
                    matching.push_back(registration);
                }
            }
        }
        if (matching.empty()) continue;
        // The match above needed the name, so the move waits until here; all handlers then share
        // one immutable copy.
        const auto shared = std::make_shared<const Notification>(std::move(notification));
        for (const auto& registration : matching) {
            if (registration->queue) {
                auto found = std::find_if(deliveries.begin(), deliveries.end(),
                                          [&](const Delivery& delivery) { return delivery.queue == *registration->queue; });
                if (found == deliveries.end()) found = deliveries.insert(deliveries.end(), Delivery{*registration->queue, {}});
                found->calls.emplace_back(registration, shared);
            } else if (registration->active) {
                // Say A and B are posted together and queue Q observes both. If a direct handler
                // for B was registered after Q's, Q gets one batch [A, B] first; if before Q's
                // observer of B, Q gets A, the handler runs, and B follows in a second batch.
                deliver();
                registration->handler(*shared);
            }
        }
    }
    deliver();
}

WexBase::Cancellable NotificationCenter::addObserver(std::string name, const void* sender,
                                                     std::optional<DispatchQueue> queue, Handler handler) {
    auto registration = std::make_shared<Registration>();
    registration->name = std::move(name);
    registration->sender = sender;
    registration->queue = std::move(queue);
    registration->handler = std::move(handler);
    {
        WexBase::UnfairLockGuard guard(registry_->lock);
        registry_->list.push_back(registration);
    }
    return WexBase::Cancellable([weak = std::weak_ptr<Registry>(registry_), registration] {
        registration->active = false;
        if (const auto registry = weak.lock()) {
            WexBase::UnfairLockGuard guard(registry->lock);
            // The captured pointer still holds the registration, so its handler is not destroyed
            // under the lock.
            std::erase(registry->list, registration);
        }
    });
}

} // namespace platform::dispatch
