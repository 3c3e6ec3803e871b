#include "stats/Heartbeat/DeviceStatsHeartbeat.hpp"

#include "stats/Client/DeviceStatsClient.hpp"
#include "stats/Heartbeat/DeviceStatsHeartbeatState.hpp"
#include "stats/Service/StatsServiceNames.hpp"
#include "stats/StatsLog.hpp"

namespace WexStats {

using platform::dispatch::BackgroundActivityScheduler;

std::string conjunctionList(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index > 0) text += index + 1 == items.size() ? " and " : ", ";
        text += items[index];
    }
    return text;
}

std::string abbreviatedDuration(std::chrono::nanoseconds duration) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    const auto wholeSeconds = milliseconds / 1000;
    const auto restMilliseconds = milliseconds % 1000;
    std::vector<std::string> parts;
    if (wholeSeconds != 0) parts.push_back(std::to_string(wholeSeconds) + " sec");
    if (restMilliseconds != 0 || parts.empty()) parts.push_back(std::to_string(restMilliseconds) + " ms");
    return parts.size() == 2 ? parts[0] + ", " + parts[1] : parts[0];
}

std::shared_ptr<DeviceStatsHeartbeat> DeviceStatsHeartbeat::create(std::shared_ptr<DeviceStatsClient> client,
                                                                   DeviceStatsHeartbeatConfiguration configuration,
                                                                   Options options) {
    return std::shared_ptr<DeviceStatsHeartbeat>(
        new DeviceStatsHeartbeat(std::move(client), configuration, std::move(options)));
}

std::shared_ptr<DeviceStatsHeartbeat> DeviceStatsHeartbeat::create(std::shared_ptr<DeviceStatsClient> client,
                                                                   DeviceStatsHeartbeatConfiguration configuration) {
    return create(std::move(client), configuration, Options{});
}

DeviceStatsHeartbeat::DeviceStatsHeartbeat(std::shared_ptr<DeviceStatsClient> client,
                                           DeviceStatsHeartbeatConfiguration configuration, Options options)
    : logger_(wexStatsLog().prefixed("Heartbeat")), client_(std::move(client)), configuration_(configuration),
      options_(std::move(options)),
      monotonicClock_(options_.monotonicClock ? *options_.monotonicClock : platform::dispatch::Clock::steady()),
      executor_("DeviceStatsHeartbeat"), firings_("DeviceStatsHeartbeat.Firings"),
      activity_(std::make_unique<BackgroundActivityScheduler>(kDeviceStatsHeartbeatActivityID(), options_.scheduler)) {}

DeviceStatsHeartbeat::~DeviceStatsHeartbeat() = default;

void DeviceStatsHeartbeat::activate() {
    executor_.sync([this] {
        if (activated_) return;
        activated_ = true;
        logger_.log("Activate");
        // A scheduler once invalidated schedules nothing more: a new
        // activation takes a fresh one with the same identifier.
        if (activity_->isInvalidated()) {
            activity_ = std::make_unique<BackgroundActivityScheduler>(kDeviceStatsHeartbeatActivityID(),
                                                                      options_.scheduler);
        }
        const double interval = seconds(configuration_.intervals.scheduledActivity);
        activity_->setQualityOfService(platform::dispatch::QualityOfService::background);
        activity_->setInterval(interval);
        activity_->setTolerance(interval / 3);
        activity_->setRepeats(true);
        activity_->schedule([weak = weak_from_this(), firings = firings_](
                                BackgroundActivityScheduler::CompletionHandler completion) {
            firings.async([weak, completion = std::move(completion)] {
                auto self = weak.lock();
                if (!self) return;
                completion(self->runActivity());
            });
        });
    });
}

void DeviceStatsHeartbeat::invalidate() {
    executor_.sync([this] {
        if (!activated_) return;
        activated_ = false;
        logger_.log("Invalidate");
        activity_->invalidate();
    });
}

DeviceStatsHeartbeat::Result DeviceStatsHeartbeat::runActivity() {
    struct Start {
        bool ignored = false;
        bool deferred = false;
        platform::dispatch::Clock::TimePoint time{};
    };
    const auto start = executor_.sync([this] {
        if (!activated_) {
            logger_.log("Ignoring scheduler event: not activated");
            return Start{.ignored = true};
        }
        logger_.debugLog("Heartbeat Activity: begin");
        Start begun{.time = monotonicClock_.now()};
        logger_.log("Run activity");
        begun.deferred = activity_->shouldDefer();
        return begun;
    });
    if (start.ignored) return Result::deferred;
    if (start.deferred) return executor_.sync([&] { return finishRun(start.time, true); });

    // Off the executor: the client asks the main queue and its own queue.
    const auto snapshots = client_->heartbeatSnapshots();

    return executor_.sync([&] {
        std::vector<const DeviceStatsSnapshot*> due;
        for (const auto& snapshot : snapshots) {
            if (shouldSubmit(snapshot)) due.push_back(&snapshot);
        }
        if (!due.empty()) {
            std::vector<std::string> names;
            for (const auto* snapshot : due) names.push_back(snapshot->device.debugName());
            logger_.log("Found " + std::to_string(due.size()) + " snapshots to submit: " + conjunctionList(names));
        }
        for (const auto* snapshot : due) {
            if (activity_->shouldDefer()) return finishRun(start.time, true);
            client_->queue().async([weak = std::weak_ptr(client_), device = snapshot->device] {
                if (auto client = weak.lock()) client->process(device, true);
            });
        }
        return finishRun(start.time, false);
    });
}

DeviceStatsHeartbeat::Result DeviceStatsHeartbeat::finishRun(platform::dispatch::Clock::TimePoint start, bool deferred) {
    if (deferred) logger_.log("Activity deferred");
    logger_.log("Activity took " + abbreviatedDuration(monotonicClock_.now() - start));
    logger_.debugLog("Heartbeat Activity: end");
    return deferred ? Result::deferred : Result::finished;
}

bool DeviceStatsHeartbeat::shouldSubmit(const DeviceStatsSnapshot& snapshot) const {
    if (!snapshot.lastSubmissionDate) return true;
    const auto now = options_.now();
    const auto& intervals = configuration_.intervals;
    DeviceStatsHeartbeatConfiguration::Duration interval = intervals.passiveDevice;
    switch (statsHeartbeatState(snapshot.device, now)) {
    case DeviceStatsHeartbeatState::activeHeadset: interval = intervals.activeHeadset; break;
    case DeviceStatsHeartbeatState::active: interval = intervals.activeDevice; break;
    case DeviceStatsHeartbeatState::passive: break;
    }
    const double elapsed = now.timeIntervalSince(*snapshot.lastSubmissionDate);
    // A submission date in the future (the clock was set back) counts as due,
    // so the heartbeat goes on.
    return elapsed < 0 || elapsed >= seconds(interval);
}

} // namespace WexStats
