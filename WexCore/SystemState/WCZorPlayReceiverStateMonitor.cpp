/*
 * Decides whether a receiver process holds the display-sleep inhibitor that marks ZorPlay, and
 * tells observers when the answer changes. Activation, a refresh, the user's return and a poll
 * tick all end in evaluateSnapshot(), which fetches a snapshot and the receiver ids, lets
 * isReceiving() judge them and hands the result to setReceiving(). A change there posts the
 * notification and starts or stops the timer through updatePolling(). The off switch is asked
 * ahead of these paths and tears them down. Queued closures carry the shared alive_ flag, so they
 * do nothing once the destructor has cleared it.
 */
#include "WexCore/SystemState/WCZorPlayReceiverStateMonitor.hpp"

#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/MainQueueObservation.hpp"
#include "platform/log/Logger.hpp"
#include "platform/session/SystemSession.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <charconv>
#include <system_error>

namespace WexCore {

namespace {

using platform::session::SessionEvent;

const platform::log::Logger& zorPlayLogger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"),
                                              "WCZorPlayReceiverStateMonitor");
    return logger;
}

const WexFoundation::DiskLog& zorPlayDiskLog() {
    static const auto log = CoreDiskLog::systemState().prefixed("ZorPlayReceiver");
    return log;
}

constexpr std::string_view kReceiverAssertionName = "ZorPlay active";
// snapshotFromInhibitors() writes this type and the level below, and isReceiving() demands the
// same two. A snapshot provider given in the options has to use them as well.
constexpr std::string_view kDisplaySleepAssertion = "PreventUserIdleDisplaySleep";
constexpr std::int64_t kAssertionOn = 255;

} // namespace

WCZorPlayReceiverStateMonitor::WCZorPlayReceiverStateMonitor(std::shared_ptr<platform::session::SystemSession> session,
                                                             Options options)
    : session_(std::move(session)), options_(std::move(options)) {
    if (!options_.assertionsSnapshotProvider) {
        // Captures the session by shared pointer and not the monitor, so the provider itself keeps
        // the session alive.
        options_.assertionsSnapshotProvider = [session = session_] {
            try {
                return snapshotFromInhibitors(session->listInhibitors());
            } catch (const std::exception& error) {
                // evaluateSnapshot() catches AssertionsSnapshotError alone, so a standard
                // exception from the session is turned into one here; otherwise it would leave
                // evaluateSnapshot().
                throw AssertionsSnapshotError(std::string("ListInhibitors failed: ") + error.what());
            }
        };
    }
    if (!options_.controlCenterProcessIdentifierProvider) {
        // No ZorPlay receiver runs on Linux.
        options_.controlCenterProcessIdentifierProvider = [] { return std::set<std::int32_t>{}; };
    }
    if (!options_.monitoringDisabledProvider) {
        options_.monitoringDisabledProvider = [] {
            // A key without a value counts as false, which leaves monitoring on by default.
            return platform::defaults::Defaults::standard().boolForKey(disableMonitoringDefaultsKey).value_or(false);
        };
    }
}

WCZorPlayReceiverStateMonitor::~WCZorPlayReceiverStateMonitor() {
    // Cleared before the timer and the subscription go, so a callback that is already queued finds
    // false and leaves the members alone.
    alive_->store(false);
    if (pollingTimer_) pollingTimer_->cancel();
    systemNotifications_.reset();
}

void WCZorPlayReceiverStateMonitor::postWhileAlive(std::function<void()> work) {
    platform::dispatch::postToMain([alive = alive_, work = std::move(work)] {
        if (*alive) work();
    });
}

// The public operations act at once on the main queue and hop there from elsewhere.
void WCZorPlayReceiverStateMonitor::activate() {
    if (!platform::dispatch::mainQueue().isCurrent()) return postWhileAlive([this] { activate(); });
    if (activated_) return;
    // Set before the off switch is read: if monitoring is off now, a later evaluation sees
    // activated_ and registers the notifications then.
    activated_ = true;
    if (checkMonitoringDisabled()) return;
    registerSystemNotifications();
    evaluateSnapshot();
}

void WCZorPlayReceiverStateMonitor::refresh() {
    if (!platform::dispatch::mainQueue().isCurrent()) return postWhileAlive([this] { refresh(); });
    if (!checkMonitoringDisabled()) evaluateSnapshot();
}

void WCZorPlayReceiverStateMonitor::setScopedPollingActive(bool active) {
    if (!platform::dispatch::mainQueue().isCurrent()) {
        return postWhileAlive([this, active] { setScopedPollingActive(active); });
    }
    if (checkMonitoringDisabled()) return;
    if (isScopedPollingActive_.load() == active) return;
    isScopedPollingActive_.store(active);
    // Switching on reads the state at once instead of after the first interval. Switching off need
    // not end the timer, since updatePolling() keeps it while ZorPlay is being received.
    if (active) evaluateSnapshot();
    updatePolling();
}

WexBase::Cancellable WCZorPlayReceiverStateMonitor::observeState(std::function<void(const bool&)> handler) {
    return platform::dispatch::addMainQueueObserver<bool>(notificationCenter_, std::string(stateChangedNotification),
                                                          std::move(handler));
}

// Returns true when the off switch is on, after bringing the monitor to rest. The scoped polling
// request is dropped and not remembered, so a caller has to ask again once the switch is off. The
// log entry is written once per monitor, because its flag is never reset.
bool WCZorPlayReceiverStateMonitor::checkMonitoringDisabled() {
    if (!options_.monitoringDisabledProvider()) return false;
    stopPolling();
    isScopedPollingActive_.store(false);
    unregisterSystemNotifications();
    if (isReceivingZorPlay_.load()) setReceiving(false);
    if (!didLogMonitoringDisabled_) {
        didLogMonitoringDisabled_ = true;
        zorPlayLogger().log(platform::log::Level::defaultLevel,
                            "ZorPlay receiver monitoring disabled by " + std::string(disableMonitoringDefaultsKey));
        zorPlayDiskLog().log("ZorPlay receiver monitoring disabled by " + std::string(disableMonitoringDefaultsKey));
    }
    return true;
}

void WCZorPlayReceiverStateMonitor::registerSystemNotifications() {
    if (!options_.observesSystemNotifications || systemNotifications_) return;
    // The user's return (logind's IdleHint turning false) stands for the
    // user-activity notification.
    systemNotifications_ = session_->observe([this, alive = alive_](const SessionEvent& event) {
        const auto* changed = std::get_if<SessionEvent::SessionChanged>(&event.change);
        if (changed == nullptr || !*alive) return;
        // With no earlier hint the user counts as present, so a first event only records its
        // value. Hints of true and then false cause one refresh; a lone false causes none.
        const bool wasIdle = lastIdleHint_.value_or(false);
        lastIdleHint_ = changed->state.idleHint;
        if (wasIdle && !changed->state.idleHint) refresh();
    });
    // logind sends no signal when its inhibitors change.
    zorPlayLogger().debug("Power assertion change notifications unavailable; scoped polling will provide reliable updates");
}

void WCZorPlayReceiverStateMonitor::unregisterSystemNotifications() {
    systemNotifications_.reset();
    // Forgotten with the subscription, so that an idle hint from before the gap is not taken for
    // the user's return after registering again.
    lastIdleHint_.reset();
}

// Reads the assertions once and updates the answer. When the read fails, the previous answer
// stands and a running poll goes on, so a passing failure does not look like the end of ZorPlay.
void WCZorPlayReceiverStateMonitor::evaluateSnapshot() {
    if (checkMonitoringDisabled()) return;
    // Registrations torn down by the off switch come back once it is off.
    if (activated_) registerSystemNotifications();
    Snapshot snapshot;
    try {
        snapshot = options_.assertionsSnapshotProvider();
    } catch (const AssertionsSnapshotError& error) {
        const std::string description = error.errorDescription();
        // A failure that repeats at every poll is logged once. A different description is logged
        // again, and so is the same one after a successful read has cleared it.
        if (lastAssertionsSnapshotErrorDescription_ == description) return;
        lastAssertionsSnapshotErrorDescription_ = description;
        zorPlayLogger().error("Failed to read power assertions: " + description);
        zorPlayDiskLog().errorLog("Failed to read power assertions: " + description);
        return;
    }
    const auto receivers = options_.controlCenterProcessIdentifierProvider();
    lastAssertionsSnapshotErrorDescription_.reset();
    setReceiving(isReceiving(snapshot, receivers));
}

void WCZorPlayReceiverStateMonitor::setReceiving(bool receiving) {
    if (isReceivingZorPlay_.load() == receiving) return;
    // Stored before the post, so a handler that calls isReceivingZorPlay() sees the new value.
    // Polling is updated last: while receiving, the timer is what notices the end.
    isReceivingZorPlay_.store(receiving);
    zorPlayLogger().debug(std::string("ZorPlay receiver active: ") + (receiving ? "1" : "0"));
    zorPlayDiskLog().log(std::string("ZorPlay receiver active: ") + (receiving ? "true" : "false"));
    notificationCenter_.post(platform::dispatch::Notification{.name = std::string(stateChangedNotification), .sender = this, .object = receiving});
    updatePolling();
}

void WCZorPlayReceiverStateMonitor::updatePolling() {
    // Asks the provider directly, because checkMonitoringDisabled() can call setReceiving(), which
    // leads back here.
    if (options_.monitoringDisabledProvider()) return stopPolling();
    if (isScopedPollingActive_.load() || isReceivingZorPlay_.load()) startPolling();
    else stopPolling();
}

void WCZorPlayReceiverStateMonitor::startPolling() {
    if (pollingTimer_) return;
    polling_.store(true);
    schedulePoll();
}

void WCZorPlayReceiverStateMonitor::schedulePoll() {
    pollingTimer_ = platform::dispatch::mainQueue().asyncAfter(pollingInterval_, [this, alive = alive_] {
        // An empty timer means stopPolling() came first, so this tick is dropped.
        if (!*alive || !pollingTimer_) return;
        // Emptied before the evaluation, so that startPolling() can schedule anew during it. The
        // check afterwards then finds a timer in place and does not add a second one.
        pollingTimer_.reset();
        evaluateSnapshot();
        // Still wanted after the evaluation (which may have stopped it): next period.
        if (polling_.load() && !pollingTimer_) schedulePoll();
    });
}

void WCZorPlayReceiverStateMonitor::stopPolling() {
    // Cleared even when no timer is set: during a tick the timer is already empty, and this flag
    // is what keeps the tick from scheduling the next one.
    polling_.store(false);
    if (!pollingTimer_) return;
    pollingTimer_->cancel();
    pollingTimer_.reset();
}

WCZorPlayReceiverStateMonitor::Snapshot
WCZorPlayReceiverStateMonitor::snapshotFromInhibitors(const std::vector<platform::session::Inhibitor>& inhibitors) {
    Snapshot snapshot;
    for (const auto& inhibitor : inhibitors) {
        // The added colons make the search match whole entries: "sleep:idle" becomes
        // ":sleep:idle:" and matches, while a longer word that merely contains "idle" does not.
        const bool idle = ((":" + inhibitor.what + ":").find(":idle:") != std::string::npos);
        WexBase::Value::Dictionary assertion{
            {"AssertName", WexBase::Value(inhibitor.why)},
            {"AssertType", WexBase::Value(idle ? std::string(kDisplaySleepAssertion) : inhibitor.what)},
            {"AssertLevel", WexBase::Value(std::int64_t(inhibitor.mode == "block" ? kAssertionOn : 0))},
        };
        auto& entry = snapshot[inhibitor.pid];
        // A process may hold several inhibitors; the first creates its array and later ones are
        // appended to it.
        if (entry.arrayValue() == nullptr) entry = WexBase::Value(WexBase::Value::Array{});
        entry.arrayValue()->push_back(WexBase::Value(std::move(assertion)));
    }
    return snapshot;
}

// One assertion has to meet all the conditions itself; a name from one and a level from another do
// not add up. Entries with missing or wrongly typed fields are skipped, so a malformed one cannot
// hide a good one after it.
bool WCZorPlayReceiverStateMonitor::isReceiving(const Snapshot& snapshot, const std::set<std::int32_t>& receivers) {
    if (receivers.empty()) return false;
    for (const auto& [pid, assertions] : snapshot) {
        const auto* list = assertions.arrayValue();
        if (!receivers.contains(static_cast<std::int32_t>(pid)) || list == nullptr) continue;
        for (const auto& assertion : *list) {
            const auto* fields = assertion.dictionaryValue();
            if (fields == nullptr) continue;
            const auto* name = fields->find("AssertName");
            const auto* type = fields->find("AssertType");
            const auto* level = fields->find("AssertLevel");
            if (name == nullptr || type == nullptr || level == nullptr) continue;
            const auto* nameText = name->stringValue();
            const auto* typeText = type->stringValue();
            const auto levelNumber = level->integerValue();
            if (nameText == nullptr || *nameText != kReceiverAssertionName) continue;
            if (typeText == nullptr || *typeText != kDisplaySleepAssertion) continue;
            // Only the low 32 bits of the level are compared.
            if (!levelNumber || static_cast<std::uint32_t>(*levelNumber) != kAssertionOn) continue;
            return true;
        }
    }
    return false;
}

std::set<std::int32_t> WCZorPlayReceiverStateMonitor::processesRunning(const std::filesystem::path& executable,
                                                                       const std::filesystem::path& procRoot) {
    std::set<std::int32_t> found;
    std::error_code error;
    // If procRoot cannot be opened, the error code leaves the loop without entries and the result
    // is empty.
    for (const auto& entry : std::filesystem::directory_iterator(procRoot, error)) {
        const auto name = entry.path().filename().string();
        std::int32_t pid = 0;
        const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name has to be a number that fits: "1234" passes, "12ab" stops after two
        // characters and "self" does not parse.
        if (parsed != std::errc() || end != name.data() + name.size()) continue;
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(entry.path() / "exe", linkError);
        // A process whose link cannot be read is left out. The paths are compared as written, so
        // `executable` has to be the full path the link shows.
        if (!linkError && target == executable) found.insert(pid);
    }
    return found;
}

} // namespace WexCore
