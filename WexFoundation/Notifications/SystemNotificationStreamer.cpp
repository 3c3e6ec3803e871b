#include "WexFoundation/Notifications/SystemNotificationStreamer.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"

#include <algorithm>
#include <stdexcept>

namespace WexFoundation {

namespace {

using platform::dispatch::Clock;

// Lets the first entry of each interval through; used on the shared queue only.
class FirstPerInterval {
public:
    FirstPerInterval(const Clock& clock, Clock::Duration interval) : clock_(clock), interval_(interval) {}

    bool admit() {
        const auto now = clock_.now();
        if (intervalEnd_ && now < *intervalEnd_) return false;
        intervalEnd_ = now + interval_;
        return true;
    }

private:
    const Clock clock_;
    const Clock::Duration interval_;
    std::optional<Clock::TimePoint> intervalEnd_;
};

} // namespace

std::shared_ptr<SystemNotificationStreamer> SystemNotificationStreamer::make(
    std::shared_ptr<platform::notify::NotifyCenter> center, platform::dispatch::Clock* clock) {
    if (!center) throw std::invalid_argument("SystemNotificationStreamer needs the notify center");
    return std::shared_ptr<SystemNotificationStreamer>(new SystemNotificationStreamer(std::move(center), clock));
}

SystemNotificationStreamer::SystemNotificationStreamer(std::shared_ptr<platform::notify::NotifyCenter> center,
                                                       platform::dispatch::Clock* clock)
    : center_(std::move(center)),
      log_(BuildIdentity::identifier("WexFoundation"), "SystemNotificationStreamer"),
      sharedQueue_("SystemNotificationStreamer",
                   {.qualityOfService = platform::dispatch::QualityOfService::utility, .clock = clock}) {}

AsyncStream<SystemNotificationEntry> SystemNotificationStreamer::stream(const std::set<std::string>& names,
                                                                        std::optional<Clock::Duration> throttle) {
    auto channel = AsyncStream<SystemNotificationEntry>::make();
    const auto feed = channel.second;
    auto gate = throttle ? std::make_shared<FirstPerInterval>(sharedQueue_.clock(), *throttle) : nullptr;

    std::vector<std::shared_ptr<SystemNotification>> notifications;
    for (const auto& name : names) {
        auto notification = SystemNotification::make(
            name, sharedQueue_,
            [feed, gate](SystemNotification& delivered) {
                std::optional<std::uint64_t> state;
                try {
                    state = delivered.getState();
                } catch (const SystemNotification::LibNotifyError&) {
                    // An entry without state says that reading it failed.
                }
                if (!gate || gate->admit()) feed.yield({delivered.name(), state});
            },
            center_);
        try {
            notification->activate();
        } catch (const SystemNotification::LibNotifyError& error) {
            // The name stays silent; the stream goes on with the others.
            log_.errorLog("Failed to register for " + LodoFoundation::quoted(name) + ": " +
                                   error.errorDescription());
        }
        notifications.push_back(std::move(notification));
    }
    active_.withLock([&](auto& active) { active.insert(active.end(), notifications.begin(), notifications.end()); });

    std::weak_ptr<SystemNotificationStreamer> weakStreamer = weak_from_this();
    feed.onTermination([notifications, weakStreamer, queue = sharedQueue_] {
        for (const auto& notification : notifications) notification->invalidate();
        queue.async([notifications, weakStreamer] {
            const auto streamer = weakStreamer.lock();
            if (!streamer) return;
            streamer->active_.withLock([&](auto& active) {
                std::erase_if(active, [&](const auto& notification) {
                    return std::find(notifications.begin(), notifications.end(), notification) != notifications.end();
                });
            });
        });
    });
    return std::move(channel.first);
}

} // namespace WexFoundation
