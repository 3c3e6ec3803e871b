#pragma once

// Whether this computer is receiving ZorPlay: a receiver process holds an
// inhibitor named "ZorPlay active" that blocks idle display sleep. The
// inhibitors come from logind's ListInhibitors, as a snapshot of assertions
// by process id ("AssertName" = why, "AssertType" "PreventUserIdleDisplaySleep"
// when what holds "idle", "AssertLevel" 255 when the mode is "block").
//
// GUARANTEES
// - Everything runs on the main queue; the public operations hop there when
//   called elsewhere. isReceivingZorPlay() changes only there, and each
//   change is posted as "WCZorPlayReceiverStateChanged" to observers (on the
//   main queue, later changes only).
// - logind announces no inhibitor change: the monitor re-reads on the user's
//   return (the session's IdleHint turning false), on refresh(), and every
//   0.5 s while scoped polling is wanted or ZorPlay is being received.
// - The off switch ("WMDisableZorPlayReceiverMonitoring") is read at every
//   evaluation; while on, registrations and polling are down and the answer
//   is false. Once it is off again, the next evaluation registers again.
// - No receiver process is known on Linux: the default provider names none,
//   so the answer stays false unless a provider is given (processesRunning()
//   matches processes by executable).
//
//   WCZorPlayReceiverStateMonitor monitor(session, {});
//   monitor.activate();
//   auto token = monitor.observeState([](bool receiving) { ... });

#include "WexBase/Cancellable.hpp"
#include "WexBase/Error.hpp"
#include "WexBase/Value.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform::session {
class SystemSession;
struct Inhibitor;
} // namespace platform::session

namespace WexCore {

class WCZorPlayReceiverStateMonitor {
public:
    // Assertions by process id: each value an array of dictionaries.
    using Snapshot = std::map<std::int64_t, WexBase::Value>;

    class AssertionsSnapshotError : public WexBase::Error {
    public:
        using WexBase::Error::Error;
    };

    struct Options {
        // Each empty: the default named above. The snapshot provider throws
        // AssertionsSnapshotError.
        std::function<Snapshot()> assertionsSnapshotProvider;
        std::function<std::set<std::int32_t>()> controlCenterProcessIdentifierProvider;
        std::function<bool()> monitoringDisabledProvider;
        bool observesSystemNotifications = true;
    };

    static constexpr std::string_view disableMonitoringDefaultsKey = "WMDisableZorPlayReceiverMonitoring";
    static constexpr std::string_view stateChangedNotification = "WCZorPlayReceiverStateChanged";
    static constexpr std::chrono::milliseconds defaultPollingInterval{500};

    // Over the session's inhibitors and power events (non-null).
    WCZorPlayReceiverStateMonitor(std::shared_ptr<platform::session::SystemSession> session, Options options);
    ~WCZorPlayReceiverStateMonitor();
    WCZorPlayReceiverStateMonitor(const WCZorPlayReceiverStateMonitor&) = delete;
    WCZorPlayReceiverStateMonitor& operator=(const WCZorPlayReceiverStateMonitor&) = delete;

    void activate();
    void refresh();
    void setScopedPollingActive(bool active);

    bool isReceivingZorPlay() const { return isReceivingZorPlay_.load(); }
    bool isScopedPollingActive() const { return isScopedPollingActive_.load(); }
    bool isPolling() const { return polling_.load(); }

    [[nodiscard]] WexBase::Cancellable observeState(std::function<void(const bool&)> handler);
    void removeStateObserver(WexBase::Cancellable& token) { token.cancel(); }

    // logind's inhibitors in the snapshot's form.
    static Snapshot snapshotFromInhibitors(const std::vector<platform::session::Inhibitor>& inhibitors);
    // The rule: an assertion "ZorPlay active", "PreventUserIdleDisplaySleep",
    // level 255, held by one of the receiver processes.
    static bool isReceiving(const Snapshot& snapshot, const std::set<std::int32_t>& receivers);
    // The ids of the processes running `executable` (by /proc/<pid>/exe under
    // procRoot, never by their self-chosen names).
    static std::set<std::int32_t> processesRunning(const std::filesystem::path& executable,
                                                   const std::filesystem::path& procRoot = "/proc");

private:
    // Queues work on the main queue; it runs only if this monitor still lives then.
    void postWhileAlive(std::function<void()> work);
    bool checkMonitoringDisabled();
    void registerSystemNotifications();
    void unregisterSystemNotifications();
    void evaluateSnapshot();
    void setReceiving(bool receiving);
    void updatePolling();
    void startPolling();
    void stopPolling();
    void schedulePoll();

    const std::shared_ptr<platform::session::SystemSession> session_;
    Options options_;
    platform::dispatch::NotificationCenter notificationCenter_;
    std::atomic<bool> isReceivingZorPlay_{false};
    std::atomic<bool> isScopedPollingActive_{false};
    std::atomic<bool> polling_{false};
    std::chrono::milliseconds pollingInterval_ = defaultPollingInterval;

    // Main-queue state.
    bool activated_ = false;
    std::optional<WexBase::Cancellable> systemNotifications_;
    std::optional<bool> lastIdleHint_;
    std::optional<platform::dispatch::WorkItem> pollingTimer_;
    std::optional<std::string> lastAssertionsSnapshotErrorDescription_;
    bool didLogMonitoringDisabled_ = false;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace WexCore
