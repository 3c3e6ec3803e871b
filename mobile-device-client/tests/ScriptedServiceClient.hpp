#pragma once

// Test doubles of the pairing tests: a mobile-device service client whose
// replies a test scripts, reply builders, a pump that moves a manual clock
// whenever a timer waits, a bounded next() of event streams, and a capture of
// the framework's log lines.

#include "mobile-device-client/Device/MobileDeviceLog.hpp"
#include "mobile-device-client/Replies/ReplyReading.hpp"
#include "mobile-device-client/Service/MobileDeviceServiceClient.hpp"
#include "WexFoundation/Concurrency/AsyncStream.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/log/Logger.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/StreamWait.hpp"
#include "testing/TemporaryFolder.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace WexIMDClient::Testing {

using Reply = MobileDeviceServiceClient::Reply;

inline Reply okReply(ReplyDictionary response) {
    return Reply{{WexIMD::kIMDResponseDataKey, WexBase::Value(std::move(response))}};
}
inline Reply errorReply(const std::string& domain, std::int64_t code, const std::string& reason = "failed") {
    return WexIMD::IMDClientErrorResponse(
        WexIMD::IMDError(domain, code, {{"NSLocalizedFailureReason", WexBase::Value(reason)}}));
}
inline Reply deviceGoneReply() { return errorReply(WexIMD::kIMDDeviceErrorDomain, -8, "No device found"); }
inline Reply pairingStateReply(std::int64_t state) { return okReply({{"PairingState", state}}); }

// One request as the client received it: its kind ("pair", "info",
// "battery", "companions", "companionBatteries", "wifi", "buddy", "list") and arguments, with the clock's time.
struct ScriptedCall {
    std::string kind;
    std::vector<std::string> arguments;
    platform::dispatch::Clock::TimePoint at;
};

class ScriptedServiceClient : public MobileDeviceServiceClient {
public:
    // Answers each request; runs on the requesting thread, and the
    // completion is called before the request returns.
    std::function<Reply(const ScriptedCall&)> respond = [](const ScriptedCall&) {
        return errorReply("Test", 1, "unscripted");
    };
    std::optional<WexIMD::IMDError> subscriptionError;
    // The answer to getServiceEndpoint().
    std::optional<platform::xpc::XPCEndpoint> serviceEndpoint;
    std::optional<WexIMD::IMDError> serviceEndpointError;

    explicit ScriptedServiceClient(const platform::dispatch::Clock* clock = nullptr) : clock_(clock) {}

    std::vector<ScriptedCall> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<ScriptedCall> calls(const std::string& kind) const {
        auto all = calls();
        std::erase_if(all, [&](const ScriptedCall& call) { return call.kind != kind; });
        return all;
    }
    std::size_t count(const std::string& kind) const { return calls(kind).size(); }
    // Waits (bounded) until count(kind) >= n.
    bool waitForCalls(const std::string& kind, std::size_t n) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::count_if(calls_.begin(), calls_.end(), [&](const auto& call) { return call.kind == kind; }) >=
                   static_cast<std::ptrdiff_t>(n);
        });
    }

    // Delivers an event line to the subscribed handler, if any.
    void emitEvent(const std::string& line) {
        EventHandler handler;
        {
            const std::lock_guard lock(mutex_);
            handler = eventHandler_;
        }
        if (handler) handler(line);
    }
    // Reports the resource limit to the installed handler, if any.
    void reachResourceLimit(double uptime) {
        ResourceLimitHandler handler;
        {
            const std::lock_guard lock(mutex_);
            handler = resourceLimitHandler_;
        }
        if (handler) handler(uptime);
    }
    bool hasEventHandler() const {
        const std::lock_guard lock(mutex_);
        return static_cast<bool>(eventHandler_);
    }
    int invalidations() const { return invalidations_; }
    int siblingsMade() const { return siblings_; }

    void deviceList(ReplyHandler done) override { answer("list", {}, done); }
    void deviceInfoWithUDID(const std::string& udid, bool companions, std::uint64_t connection,
                            ReplyHandler done) override {
        answer("info", {udid, companions ? "companions" : "-", std::to_string(connection)}, done);
    }
    void deviceBatteryWithUDID(const std::string& udid, std::uint64_t connection, ReplyHandler done) override {
        answer("battery", {udid, std::to_string(connection)}, done);
    }
    void getWallpaperPreviewImageForDeviceWithUDID(const std::string& udid, std::uint64_t connection,
                                                   std::uint64_t wallpaper, double width, ReplyHandler done) override {
        answer("wallpaper", {udid, std::to_string(connection), std::to_string(wallpaper), std::to_string(width)},
               done);
    }
    void companionDevicesForDeviceWithUDID(const std::string& udid, std::uint64_t connection,
                                           const std::vector<std::string>& identifiers, ReplyHandler done) override {
        std::vector<std::string> arguments{udid, std::to_string(connection)};
        arguments.insert(arguments.end(), identifiers.begin(), identifiers.end());
        answer("companions", arguments, done);
    }
    void companionBatteriesForDeviceWithUDID(const std::string& udid, std::uint64_t connection,
                                             const std::vector<std::string>& identifiers, ReplyHandler done) override {
        std::vector<std::string> arguments{udid, std::to_string(connection)};
        arguments.insert(arguments.end(), identifiers.begin(), identifiers.end());
        answer("companionBatteries", arguments, done);
    }
    void setWirelessEnabled(bool enabled, const std::string& udid, ReplyHandler done) override {
        answer("wifi", {udid, enabled ? "1" : "0"}, done);
    }
    void setWirelessBuddyID(const std::string& buddyID, const std::string& udid, ReplyHandler done) override {
        answer("buddy", {udid, buddyID}, done);
    }
    void pairDeviceWithUDID(const std::string& udid, ReplyHandler done) override { answer("pair", {udid}, done); }
    void subscribeToDeviceEvents(EventHandler handler, SubscriptionHandler completion) override {
        {
            const std::lock_guard lock(mutex_);
            eventHandler_ = std::move(handler);
            calls_.push_back({"subscribe", {}, now()});
        }
        changed_.notify_all();
        completion(subscriptionError);
    }
    void getServiceEndpoint(EndpointHandler completion) override {
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back({"endpoint", {}, now()});
        }
        changed_.notify_all();
        completion(serviceEndpoint, serviceEndpointError);
    }
    void setServiceReachedResourceLimit(ResourceLimitHandler handler) override {
        const std::lock_guard lock(mutex_);
        resourceLimitHandler_ = std::move(handler);
    }
    void invalidateTerminatingService(bool terminate) override {
        {
            const std::lock_guard lock(mutex_);
            eventHandler_ = nullptr;
            calls_.push_back({"invalidate", {terminate ? "terminate" : "keep"}, now()});
        }
        ++invalidations_;
        changed_.notify_all();
    }
    std::shared_ptr<MobileDeviceServiceClient> makeSibling() const override {
        ++siblings_;
        auto sibling = std::make_shared<ScriptedServiceClient>(clock_);
        sibling->respond = respond;
        return sibling;
    }

private:
    platform::dispatch::Clock::TimePoint now() const { return clock_ ? clock_->now() : platform::dispatch::Clock::TimePoint{}; }
    void answer(std::string kind, std::vector<std::string> arguments, const ReplyHandler& done) {
        ScriptedCall call{std::move(kind), std::move(arguments), now()};
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        changed_.notify_all();
        done(respond(call));
    }

    const platform::dispatch::Clock* clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ScriptedCall> calls_;
    EventHandler eventHandler_;
    ResourceLimitHandler resourceLimitHandler_;
    std::atomic<int> invalidations_{0};
    mutable std::atomic<int> siblings_{0};
};

// Moves a manual clock by `step` whenever a timer waits on it, until
// destroyed: pauses and retry delays pass at once, and the clock's time is the
// sum of the waits (in steps).
class ClockPump {
public:
    explicit ClockPump(platform::dispatch::ManualClock& clock,
                       platform::dispatch::Clock::Duration step = std::chrono::milliseconds(100))
        : thread_([&clock, step](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  if (clock.pendingTimerCount() > 0) {
                      clock.advance(step);
                  } else {
                      std::this_thread::sleep_for(std::chrono::microseconds(200));
                  }
              }
          }) {}

private:
    std::jthread thread_;
};

using WexTesting::nextWithin;

// Points the logs at a temporary folder and collects the lines of the
// mobile-device logger (category "MobileDevice").
class CapturedMobileDeviceLog {
public:
    CapturedMobileDeviceLog() {
        environment_.set("WEXLO_HOME", home_.path().string());
        WexFoundation::DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
        platform::log::setSinkForTesting([this](const platform::log::Entry& entry) {
            if (entry.category != "MobileDevice") return;
            const std::lock_guard lock(mutex_);
            lines_.emplace_back(entry.message);
        });
    }
    ~CapturedMobileDeviceLog() {
        WexFoundation::DiskLog::flush();
        platform::log::setSinkForTesting(nullptr);
    }
    std::vector<std::string> lines() {
        WexFoundation::DiskLog::flush();
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    std::size_t count(const std::string& text) {
        const auto all = lines();
        return std::count_if(all.begin(), all.end(), [&](const auto& line) { return line.find(text) != std::string::npos; });
    }
    bool contains(const std::string& text) { return count(text) > 0; }
    // Waits (bounded) until at least n lines hold text.
    bool waitForCount(const std::string& text, std::size_t n) {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            if (count(text) >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    WexTesting::TemporaryFolder home_;
    WexTesting::ScopedEnvironment environment_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace WexIMDClient::Testing
