#pragma once

// The agent's central object: what it serves to the host on the host
// connection, and the owner of the event-tap controller and the watchdog. It
// keeps the key types the host wants, decides from the host connection, those
// types and the input permission whether a tap must exist, installs and
// removes it, survives the system disabling or invalidating it, watches the
// permission, forwards each press to the host and reports its status to the
// host on every change.
//
// Threading: every field belongs to queue(). The served members run there
// (the connection delivers on it), and so do the timers and the connection's
// state changes; the host link calls attach() synchronously on it.
// forwardPress() runs on the tap thread and reads the host proxy through an
// atomic pointer; stopIntercepting() may run anywhere.
//
//   auto service = KeyInterceptorService::create({});
//   service->queue().sync([&] { service->attach(hostConnection); });

#include "media-key-tap/KeyInterceptorController.hpp"
#include "media-key-tap/KeyInterceptorTrust.hpp"
#include "media-key-tap/KeyInterceptorWatchdog.hpp"
#include "media-key-tap/MediaKeyType.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/inputtap/EventTap.hpp"
#include "platform/log/Logger.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCRemoteObject.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace platform::display {
class DeviceMonitor;
}

namespace KeyInterceptor {

struct KeyInterceptorServiceOptions {
    // Default: taps on evdev.
    std::shared_ptr<platform::inputtap::EventTapFactory> tapFactory;
    // Default: KeyInterceptorTrust::system().
    std::optional<KeyInterceptorTrust> trust;
    // The permission poll, the re-installation delay and the disable window.
    platform::dispatch::Clock clock = platform::dispatch::Clock::steady();
    KeyInterceptorWatchdogOptions watchdog;
    // Hear input devices come and go (udev, where netlink exists) beside
    // the permission poll: a new node may grant or take the permission.
    bool watchInputDevices = true;
    // Run once on the service's queue when the host connection is first
    // made, before the tap is installed (the agent confines what only the
    // start needed); none by default. False: the agent is ending, and the
    // connection counts as not made (no tap comes).
    std::function<bool()> hostReached{};
};

class KeyInterceptorService : public std::enable_shared_from_this<KeyInterceptorService> {
public:
    using Options = KeyInterceptorServiceOptions;

    static constexpr auto kDisableWindow = std::chrono::seconds(10);
    // Earlier disables tolerated inside the window; the next one gives up.
    static constexpr std::size_t kDisablesTolerated = 4;
    static constexpr auto kReinstallDelay = std::chrono::seconds(5);
    static constexpr auto kPermissionPollPeriod = std::chrono::seconds(1);

    static std::shared_ptr<KeyInterceptorService> create(Options options = {});
    KeyInterceptorService(const KeyInterceptorService&) = delete;
    KeyInterceptorService& operator=(const KeyInterceptorService&) = delete;
    ~KeyInterceptorService();

    const platform::dispatch::DispatchQueue& queue() const { return queue_; }
    // The members served to the host (KeyInterceptorProtocols::service()).
    // Give it as the host connection's client object, delivering on queue().
    std::shared_ptr<platform::xpc::XPCExportedObject> exportedObject() const { return exportedObject_; }

    // On queue(): takes a connection to the host's endpoint, made with
    // exportedObject() and queue() and not yet connected; connects it,
    // keeps it and reports the status to the host. A connection already
    // attached is ended first, hook included.
    void attach(std::shared_ptr<platform::xpc::XPCClient> hostConnection);
    // Runs on queue() after the attached host connection has ended.
    std::function<void()> onHostConnectionEnded;
    // The host counts as gone and no key is wanted; the tap goes at once.
    // Any thread. Nothing else changes.
    void stopIntercepting();

    // On queue(): ends what the service runs, in order: the tap (waiting
    // for its thread at most tapBound), the watchdog, the device monitor,
    // the permission poll and re-installation timers, and the host
    // connection (onHostConnectionEnded does not run). Nothing starts again
    // afterwards. False when the tap thread still ran at the bound.
    bool stop(std::chrono::milliseconds tapBound);

    // The served members, on queue().
    void setInterceptedKeyTypes(const std::vector<std::int64_t>& rawValues);
    void checkAccessibilityPermission(bool prompt, const std::function<void(std::int64_t)>& reply);
    std::int64_t fetchStatus() const;

    // Whether the agent may tap input; on queue() or the watchdog's queue.
    bool checkAccessibilityTrust(bool prompt);

    // On queue().
    KeyInterceptorStatus status() const { return status_; }
    std::set<std::int64_t> interceptedKeyTypes() const { return interceptedKeyTypes_; }

private:
    explicit KeyInterceptorService(Options options);

    const std::shared_ptr<KeyInterceptorController>& tapController();
    const std::shared_ptr<KeyInterceptorWatchdog>& watchdog();
    void makeExportedObject();

    void setStatus(KeyInterceptorStatus status);
    // Whether a successful installation empties the disable count.
    enum class DisableCount { reset, keep };
    void reconcileEventTap(DisableCount count = DisableCount::reset);
    void startAccessibilityMonitoring();
    void stopAccessibilityMonitoring();
    void schedulePermissionPoll();
    void accessibilityTrustMayHaveChanged();
    // Counts one disable or invalidation; true when it is one too many.
    bool disableCountGivesUp();
    void handleTapInvalidated();
    void handleTapDisabled();
    void scheduleTapReinstall();
    void hostConnectionEnded(const std::shared_ptr<platform::xpc::XPCClient>& connection);
    void forwardPress(const Press& press);
    bool hasHostProxy() const;

    platform::log::Logger logger_;
    Options options_;
    KeyInterceptorTrust trust_;
    platform::dispatch::Clock clock_;
    platform::dispatch::DispatchQueue queue_;
    std::shared_ptr<platform::xpc::XPCExportedObject> exportedObject_;

    std::shared_ptr<platform::xpc::XPCClient> hostConnection_;
    std::vector<WexBase::Cancellable> connectionObservations_;
    // Written on queue(), read on the tap thread.
    std::atomic<std::shared_ptr<const platform::xpc::XPCRemoteObject>> hostProxy_;
    std::shared_ptr<KeyInterceptorController> tapController_;
    std::shared_ptr<KeyInterceptorWatchdog> watchdog_;
    std::set<std::int64_t> interceptedKeyTypes_;
    KeyInterceptorStatus status_ = KeyInterceptorStatus::inactive;
    std::optional<platform::dispatch::WorkItem> accessibilityPermissionPollingTimer_;
    // Present while the permission is watched and udev can be reached.
    std::unique_ptr<platform::display::DeviceMonitor> accessibilityChangeObserver_;
    std::optional<bool> lastKnownAccessibilityTrust_;
    std::deque<platform::dispatch::Clock::TimePoint> tapDisableTimestamps_;
    std::optional<platform::dispatch::WorkItem> tapReinstallTimer_;
    bool stopped_ = false;

    WexBase::UnfairLock trustLock_;
    std::optional<std::pair<bool, std::int32_t>> lastTrustAnswers_ WEX_GUARDED_BY(trustLock_);
};

} // namespace KeyInterceptor
