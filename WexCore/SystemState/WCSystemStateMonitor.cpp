/*
 * Combines session events, Do Not Disturb and dark-wake changes into atomic flags and one
 * suppression set, and posts each change to a private notification centre. handle() sorts an event
 * and systemEvent() queues its assignment on the main queue, where assign() stores and posts a
 * value that differs. For suppressing states assign() also passes an update to sendUpdate(), which
 * collects a group that closeGroup() folds into the set. Flags therefore change first and the set
 * follows, up to the group wait later. Queued blocks and callbacks test the shared alive flag
 * before touching the monitor.
 */
#include "WexCore/SystemState/WCSystemStateMonitor.hpp"

#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexCore/SystemState/DNDMonitor.hpp"
#include "WexCore/SystemState/WCDarkWakeStateMonitor.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/MainQueueObservation.hpp"
#include "platform/log/Logger.hpp"
#include "platform/session/SystemSession.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <chrono>

namespace WexCore {

namespace {

using platform::session::SessionEvent;

// Counted from a group's first update; later updates do not extend it.
constexpr auto kGroupWait = std::chrono::milliseconds(500);
constexpr std::size_t kGroupSize = 3;
// Time between the session becoming active and the second look at the lock and screen-saver
// states.
constexpr auto kLockCorrectionDelay = std::chrono::milliseconds(300);

const platform::log::Logger& systemStateLogger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "WCSystemStateMonitor");
    return logger;
}

const WexFoundation::DiskLog& diskLog() { return CoreDiskLog::systemState(); }

} // namespace

WCSystemStateMonitor::WCSystemStateMonitor(std::shared_ptr<platform::session::SystemSession> session,
                                           DNDMonitor& doNotDisturb, WCDarkWakeStateMonitor& darkWake)
    : session_(std::move(session)) {

    // The initial lock state posts nothing and sends nothing.
    const auto state = session_->sessionState();
    // Without a session state the hint counts as unlocked, but activity stays unknown: an empty
    // lastActive_ equals neither true nor false, so the first SessionChanged is then handled as a
    // change whatever it says.
    lastLockedHint_ = state ? state->lockedHint : false;
    lastActive_ = state ? std::optional<bool>(state->active) : std::nullopt;
    const bool locked = sessionLockState();
    // Written directly and not through assign(), so no group is opened. A locked session starts
    // with the set at 0x4, logged as "(Locked)".
    suppression_.store(locked ? SuppressionState::locked.rawValue : SuppressionState::none.rawValue);
    isScreenLocked_.store(locked);
    diskLog().log("Initial system suppression state: " + currentSystemSuppressionState().description());

    doNotDisturb.start();
    darkWake.activate();
    // The initial value runs here, on the constructing thread; the Do Not
    // Disturb monitor publishes its first reading later, on the main queue.
    assign(isDoNotDisturbEnabled_, doNotDisturb.isDNDEnabled(), doNotDisturbStateChanged, std::nullopt);
    dndObserver_ = doNotDisturb.observeIsDNDEnabled([this, alive = alive_, &doNotDisturb](const bool&) {
        if (*alive) assign(isDoNotDisturbEnabled_, doNotDisturb.isDNDEnabled(), doNotDisturbStateChanged, std::nullopt);
    });
    // Follows the steps of assign() by hand, since that takes only bool fields. Dark wake is not a
    // suppression member, so no update goes to the group.
    darkWakeObserver_ = darkWake.observeCurrentState([this, alive = alive_, &darkWake](const WCDarkWakeState&) {
        if (!*alive) return;
        const auto next = darkWake.currentState();
        announceWillChange();
        if (currentDarkWakeState_.load() == next) return;
        currentDarkWakeState_.store(next);
        notificationCenter_.post(platform::dispatch::Notification{.name = std::string(darkWakeStateChanged), .sender = this, .object = next});
        diskLog().log("Dark Wake state: " + std::string(WexFoundation::caseName(next)));
    });
    // Registered last, after the starting lock state and the last seen hint are in place, because
    // handle() compares new events against them.
    sessionObserver_ = session_->observe([this, alive = alive_](const SessionEvent& event) {
        if (*alive) handle(event);
    });
}

// The flag goes down first, so a queued block that runs later returns before using the monitor.
// The two delayed blocks are cancelled as well.
WCSystemStateMonitor::~WCSystemStateMonitor() {
    alive_->store(false);
    if (groupTimer_) groupTimer_->cancel();
    if (lockCorrection_) lockCorrection_->cancel();
}

void WCSystemStateMonitor::handle(const SessionEvent& event) {
    if (const auto* sleep = std::get_if<SessionEvent::PrepareForSleep>(&event.change)) {
        if (sleep->start) {
            systemEvent("systemWillSleep()", "🛌 Sleep", [this] {
                assign(isComputerSleeping_, true, computerSleepChanged, SuppressionState::sleep);
            });
        } else {
            // The reread shares a block with the wake assignment, so the sleep flag is already
            // false when the lock and screen-saver states are checked.
            systemEvent("systemDidWake()", "☀️ Awake", [this] {
                assign(isComputerSleeping_, false, computerSleepChanged, SuppressionState::sleep);
                rereadStuckStates();
            });
        }
    } else if (const auto* display = std::get_if<SessionEvent::DisplayPowerChanged>(&event.change)) {
        // Only off and on are acted on; for another power value the flag keeps its last state.
        if (display->power == platform::session::DisplayPower::off) {
            systemEvent("screensDidSleep()", "⬛️ Display sleep", [this] {
                assign(isDisplayOff_, true, displaySleepChanged, SuppressionState::displayOff);
            });
        } else if (display->power == platform::session::DisplayPower::on) {
            systemEvent("screensDidWake()", "🖥️ Display awake", [this] {
                assign(isDisplayOff_, false, displaySleepChanged, SuppressionState::displayOff);
            });
        }
    } else if (const auto* session = std::get_if<SessionEvent::SessionChanged>(&event.change)) {
        handleSession(session->state);
    } else if (std::holds_alternative<SessionEvent::Lock>(event.change)) {
        // Remembered apart from the hint, which may not have changed yet: with the hint still
        // false, a reread gets true from here and does not undo the lock.
        lockSignal_ = true;
        systemEvent("screenLocked(_:)", "Lock screen visible", [this] {
            assign(isScreenLocked_, true, screenLockedChanged, SuppressionState::locked);
        });
    } else if (std::holds_alternative<SessionEvent::Unlock>(event.change)) {
        lockSignal_ = false;
        systemEvent("screenUnlocked(_:)", "Lock screen hidden", [this] {
            assign(isScreenLocked_, false, screenLockedChanged, SuppressionState::locked);
        });
    } else if (const auto* saver = std::get_if<SessionEvent::ScreenSaverChanged>(&event.change)) {
        // Copied out because the queued block runs after this call, when the event reference may
        // no longer be valid.
        const bool active = saver->active;
        systemEvent(active ? "screenSaverActivated(_:)" : "screenSaverDeactivated(_:)",
                    active ? "Screen saver activated" : "Screen saver deactivated", [this, active] {
                        assign(isScreenSaverActive_, active, screenSaverActiveChanged, SuppressionState::screenSaver);
                    });
    }
}

// Handles the lock hint and the active flag separately, each against its last seen value, so a
// SessionChanged that alters neither queues nothing.
void WCSystemStateMonitor::handleSession(const platform::session::SessionState& state) {
    if (lastLockedHint_ != state.lockedHint) {
        lastLockedHint_ = state.lockedHint;
        // A changed hint is newer than the stored signal, so the signal is dropped and the hint
        // decides again. Kept, an old Lock signal would hide a later unlock seen only through the
        // hint.
        lockSignal_.reset();
        const bool locked = state.lockedHint;
        systemEvent(locked ? "screenLocked(_:)" : "screenUnlocked(_:)", locked ? "Lock screen visible" : "Lock screen hidden",
                    [this, locked] { assign(isScreenLocked_, locked, screenLockedChanged, SuppressionState::locked); });
    }
    if (lastActive_ == state.active) return;
    lastActive_ = state.active;
    if (!state.active) {
        systemEvent("sessionDidResignActive()", "💁🏻‍♂️ Session inactive",
                    [this] { assign(isSessionActive_, false, sessionActiveChanged, std::nullopt); });
        return;
    }
    systemEvent("sessionDidBecomeActive()", "💁🏻‍♂️ Session active", [this] {
        assign(isSessionActive_, true, sessionActiveChanged, std::nullopt);
        // A new activation replaces a pending correction, so quick switches back and forth lead to
        // one reread, counted from the last of them.
        if (lockCorrection_) lockCorrection_->cancel();
        lockCorrection_ = platform::dispatch::mainQueue().asyncAfter(kLockCorrectionDelay, [this, alive = alive_] {
            if (*alive) rereadStuckStates();
        });
    });
}

bool WCSystemStateMonitor::sessionLockState() const {
    const auto state = session_->sessionState();
    const bool hint = state ? state->lockedHint : false;
    // The signal wins when there is one, even if it is false: a hint of true after an Unlock
    // signal still gives unlocked.
    return lockSignal_.value_or(hint);
}

// Asks the session for the present lock and screen-saver states and assigns them as if events had
// arrived. Where nothing was missed, assign() finds equal values and posts nothing.
void WCSystemStateMonitor::rereadStuckStates() {
    const auto state = session_->sessionState();
    const bool hint = state ? state->lockedHint : false;
    // The hint is brought up to date before sessionLockState() is called; otherwise a signal older
    // than a missed hint change would still decide.
    if (lastLockedHint_ != hint) {
        lastLockedHint_ = hint;
        lockSignal_.reset();
    }
    assign(isScreenLocked_, sessionLockState(), screenLockedChanged, SuppressionState::locked);
    assign(isScreenSaverActive_, session_->isScreenSaverActive(), screenSaverActiveChanged, SuppressionState::screenSaver);
}

// Queues the assignment and writes the disk log line without waiting for it, so the line records
// that the event arrived, even when the flag already had that value.
void WCSystemStateMonitor::systemEvent(const char* name, const char* diskLogLine, std::function<void()> assignment) {
    systemStateLogger().debug(name);
    platform::dispatch::mainQueue().async([alive = alive_, assignment = std::move(assignment)] {
        if (*alive) assignment();
    });
    diskLog().log(diskLogLine);
}

// Stores and posts one flag if it differs. A member is given for states that belong to the
// suppression set: true inserts it and false removes it. With nullopt, as for Do Not Disturb and
// session activity, the set is left alone.
void WCSystemStateMonitor::assign(std::atomic<bool>& field, bool value, std::string_view notification,
                                  std::optional<SuppressionState> member) {
    announceWillChange();
    if (field.load() == value) return;
    // Stored before posting, so the getters already agree with the notification.
    field.store(value);
    notificationCenter_.post(platform::dispatch::Notification{.name = std::string(notification), .sender = this, .object = value});
    if (member) sendUpdate({.insert = value, .member = *member});
    // Lock screen visibility depends on these two flags. The nested assign() gets
    // isLockScreenVisible_, which is neither of them, so the recursion stops after one level.
    if (&field == &isScreenLocked_ || &field == &isScreenSaverActive_) updateLockScreenVisible();
}

// The lock screen counts as visible only while the session is locked and the screen saver is
// active; when either ends, this assigns false.
void WCSystemStateMonitor::updateLockScreenVisible() {
    assign(isLockScreenVisible_, isScreenLocked_.load() && isScreenSaverActive_.load(), lockScreenVisibleChanged,
           SuppressionState::lockScreenVisible);
}

// Locking sends one update and opens a group. If the screen saver starts within 500 ms, it adds
// its own update and the one for lock screen visibility, which makes three and closes the group at
// once.
void WCSystemStateMonitor::sendUpdate(AggregateStateUpdate update) {
    group_.push_back(update);
    if (group_.size() >= kGroupSize) return closeGroup();
    // Only the first update starts the timer, so a steady run of changes cannot put off the
    // closing.
    if (group_.size() == 1) {
        groupTimer_ = platform::dispatch::mainQueue().asyncAfter(kGroupWait, [this, alive = alive_] {
            if (*alive) closeGroup();
        });
    }
}

// Applies the collected updates to the current set in order of arrival, so the last one for a
// member wins. From an empty set, inserting locked, screenSaver and lockScreenVisible gives 0x4 |
// 0x10 | 0x8 = 0x1C in one notification.
void WCSystemStateMonitor::closeGroup() {
    if (groupTimer_) {
        // Needed when the group closed by size: a timer left running would close the next group
        // before its full wait.
        groupTimer_->cancel();
        groupTimer_.reset();
    }
    if (group_.empty()) return;
    auto next = currentSystemSuppressionState();
    for (const auto& update : group_) {
        if (update.insert) next.insert(update.member);
        else next.remove(update.member);
    }
    group_.clear();
    announceWillChange();
    const auto previous = currentSystemSuppressionState();
    suppression_.store(next.rawValue);
    // Updates can cancel out, such as displayOff inserted and removed within one group; the flag's
    // own notifications were posted, but none is for the set.
    if (next == previous) return;
    systemStateLogger().debug("System suppression state is now " + next.description());
    notificationCenter_.post(platform::dispatch::Notification{.name = std::string(suppressionStateChanged), .sender = this, .object = next});
    diskLog().log("System suppression state: " + next.description());
}

void WCSystemStateMonitor::announceWillChange() {
    platform::dispatch::mainQueue().async([this, alive = alive_] {
        if (*alive) objectWillChange_.send(std::monostate{});
    });
}

namespace {

// T must match the type posted under the name: bool for the flags, SuppressionState for the set
// and WCDarkWakeState for dark wake.
template <class T>
WexBase::Cancellable observe(platform::dispatch::NotificationCenter& center, std::string_view name,
                             std::function<void(const T&)> handler) {
    return platform::dispatch::addMainQueueObserver<T>(center, std::string(name), std::move(handler));
}

} // namespace

WexBase::Cancellable WCSystemStateMonitor::observeComputerSleepState(std::function<void(const bool&)> handler) {
    return observe<bool>(notificationCenter_, computerSleepChanged, std::move(handler));
}
WexBase::Cancellable WCSystemStateMonitor::observeScreenSaverState(std::function<void(const bool&)> handler) {
    return observe<bool>(notificationCenter_, screenSaverActiveChanged, std::move(handler));
}
WexBase::Cancellable WCSystemStateMonitor::observeScreenLockedState(std::function<void(const bool&)> handler) {
    return observe<bool>(notificationCenter_, screenLockedChanged, std::move(handler));
}
WexBase::Cancellable WCSystemStateMonitor::observeLockScreenVisibleState(std::function<void(const bool&)> handler) {
    return observe<bool>(notificationCenter_, lockScreenVisibleChanged, std::move(handler));
}
WexBase::Cancellable WCSystemStateMonitor::observeDoNotDisturbState(std::function<void(const bool&)> handler) {
    return observe<bool>(notificationCenter_, doNotDisturbStateChanged, std::move(handler));
}
// Reports the folded set after a group closes, so it can come later than the notification of the
// state that caused it.
WexBase::Cancellable
WCSystemStateMonitor::observeSuppressionState(std::function<void(const SuppressionState&)> handler) {
    return observe<SuppressionState>(notificationCenter_, suppressionStateChanged, std::move(handler));
}
WexBase::Cancellable WCSystemStateMonitor::observeSessionActiveState(std::function<void(const bool&)> handler) {
    return observe<bool>(notificationCenter_, sessionActiveChanged, std::move(handler));
}
WexBase::Cancellable WCSystemStateMonitor::observeDarkWakeState(std::function<void(const WCDarkWakeState&)> handler) {
    return observe<WCDarkWakeState>(notificationCenter_, darkWakeStateChanged, std::move(handler));
}

} // namespace WexCore
