#pragma once

// Turns a set of notification names into one stream of entries, optionally
// throttled, and ends the registrations when the consumer stops.
//
// GUARANTEES
// - Each stream has its own registrations, one per name; several streams may
//   watch the same name.
// - Every delivery and the throttling run on sharedQueue() (serial,
//   "SystemNotificationStreamer"), so the entries of a stream arrive in
//   delivery order. With a throttle, at most one entry per interval reaches
//   the stream: the first one of the interval, delivered at once; the others
//   of that interval are dropped. Time is the queue's clock.
// - A name that cannot be registered never delivers; the failure is logged.
// - When the stream ends (its consumer drops it or stops), its registrations
//   are cancelled at once and leave activeNotifications() shortly after, on
//   sharedQueue().
//
// EXAMPLE
//   auto streamer = SystemNotificationStreamer::make(notifyCenter);
//   auto stream = streamer->stream({"org.wexlo.power"}, std::chrono::seconds(1));
//   while (auto entry = stream.next(stop)) handle(*entry);

#include "WexFoundation/Concurrency/AsyncStream.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Notifications/SystemNotification.hpp"
#include "WexFoundation/Notifications/SystemNotificationEntry.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace WexFoundation {

class SystemNotificationStreamer : public std::enable_shared_from_this<SystemNotificationStreamer> {
public:
    // Streams what `center` delivers; the shared queue measures throttling on
    // `clock` (the steady clock when null). Throws std::invalid_argument
    // without a center.
    static std::shared_ptr<SystemNotificationStreamer> make(std::shared_ptr<platform::notify::NotifyCenter> center,
                                                            platform::dispatch::Clock* clock = nullptr);

    AsyncStream<SystemNotificationEntry> stream(const std::set<std::string>& names,
                                                std::optional<platform::dispatch::Clock::Duration> throttle = std::nullopt);

    // The notifications of the open streams, in order of creation.
    std::vector<std::shared_ptr<SystemNotification>> activeNotifications() const { return active_.value(); }
    const platform::dispatch::DispatchQueue& sharedQueue() const { return sharedQueue_; }

private:
    SystemNotificationStreamer(std::shared_ptr<platform::notify::NotifyCenter> center,
                               platform::dispatch::Clock* clock);

    const std::shared_ptr<platform::notify::NotifyCenter> center_;
    const DiskLog log_;
    const platform::dispatch::DispatchQueue sharedQueue_;
    ThreadSafe<std::vector<std::shared_ptr<SystemNotification>>> active_;
};

} // namespace WexFoundation
