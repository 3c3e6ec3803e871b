#pragma once

// Whether this computer sleeps, has its displays off, is locked, shows the
// lock screen, runs the screen saver, has Do Not Disturb on, was last woken
// for background work, and whether our login session is the active one. The
// five states that keep cards, HUDs and alerts off the screen fold into one
// SuppressionState.
//
// GUARANTEES
// - States change on the main queue only (read them there). A state's change
//   is posted on the monitor's private notification centre with the new
//   value; an unchanged value posts nothing.
// - Changes of the five folded states reach the suppression set in groups:
//   a group closes 500 ms after its first update (on the main queue's clock)
//   or at its third update, whichever is first; a group that leaves the set
//   as it was posts nothing.
// - Observers run on the main queue, only for changes after they register;
//   their token (or removeStateObserver) ends the registration.
// - Sources: logind (sleep, session active, lock hint and Lock/Unlock
//   signals), the desktop's screen saver and display power, the Do Not
//   Disturb and dark-wake monitors. The lock and screen-saver states are read
//   again on wake and whenever the session becomes active, so a missed
//   change does not leave them set for ever.
//
//   WCSystemStateMonitor monitor(session, doNotDisturb, darkWake);
//   auto token = monitor.observeSuppressionState([](SuppressionState state) { ... });

#include "WexCore/SystemState/SuppressionState.hpp"
#include "WexCore/SystemState/WCDarkWakeState.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"

#include "WexBase/Cancellable.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::session {
class SystemSession;
struct SessionEvent;
struct SessionState;
} // namespace platform::session

namespace WexCore {

class DNDMonitor;
class WCDarkWakeStateMonitor;

class WCSystemStateMonitor {
public:
    using SuppressionState = WexCore::SuppressionState;

    static constexpr std::string_view computerSleepChanged = "WCSystemStateMonitorComputerSleepChanged";
    static constexpr std::string_view screenLockedChanged = "WCSystemStateMonitorScreenLockedChanged";
    static constexpr std::string_view lockScreenVisibleChanged = "WCSystemStateMonitorLockScreenVisibleChanged";
    static constexpr std::string_view screenSaverActiveChanged = "WCSystemStateMonitorComputerSreenSaverActiveChanged";
    static constexpr std::string_view displaySleepChanged = "WCSystemStateMonitorDisplaySleepChanged";
    static constexpr std::string_view doNotDisturbStateChanged = "WCSystemStateMonitorDoNotDisturbStateChanged";
    static constexpr std::string_view sessionActiveChanged = "WCSystemStateMonitorSessionActiveChanged";
    static constexpr std::string_view darkWakeStateChanged = "WCSystemStateMonitorDarkWakeStateChanged";
    static constexpr std::string_view suppressionStateChanged = "WCSystemStateMonitorSuppressionStateChanged";

    // Builds and starts the monitor over the session (non-null) and the two
    // monitors, which must outlive it; call it on the main queue.
    WCSystemStateMonitor(std::shared_ptr<platform::session::SystemSession> session, DNDMonitor& doNotDisturb,
                         WCDarkWakeStateMonitor& darkWake);
    ~WCSystemStateMonitor();
    WCSystemStateMonitor(const WCSystemStateMonitor&) = delete;
    WCSystemStateMonitor& operator=(const WCSystemStateMonitor&) = delete;

    SuppressionState currentSystemSuppressionState() const { return SuppressionState(suppression_.load()); }
    bool isComputerSleeping() const { return isComputerSleeping_.load(); }
    bool isDisplayOff() const { return isDisplayOff_.load(); }
    bool isScreenLocked() const { return isScreenLocked_.load(); }
    bool isLockScreenVisible() const { return isLockScreenVisible_.load(); }
    bool isScreenSaverActive() const { return isScreenSaverActive_.load(); }
    bool isDoNotDisturbEnabled() const { return isDoNotDisturbEnabled_.load(); }
    WCDarkWakeState currentDarkWakeState() const { return currentDarkWakeState_.load(); }
    // False until the first change of the session's Active property, as
    // before: callers that need the present value read the session.
    bool isSessionActive() const { return isSessionActive_.load(); }

    [[nodiscard]] WexBase::Cancellable observeComputerSleepState(std::function<void(const bool&)> handler);
    [[nodiscard]] WexBase::Cancellable observeScreenSaverState(std::function<void(const bool&)> handler);
    [[nodiscard]] WexBase::Cancellable observeScreenLockedState(std::function<void(const bool&)> handler);
    [[nodiscard]] WexBase::Cancellable observeLockScreenVisibleState(std::function<void(const bool&)> handler);
    [[nodiscard]] WexBase::Cancellable observeDoNotDisturbState(std::function<void(const bool&)> handler);
    [[nodiscard]] WexBase::Cancellable observeSuppressionState(std::function<void(const SuppressionState&)> handler);
    [[nodiscard]] WexBase::Cancellable observeSessionActiveState(std::function<void(const bool&)> handler);
    [[nodiscard]] WexBase::Cancellable observeDarkWakeState(std::function<void(const WCDarkWakeState&)> handler);
    void removeStateObserver(WexBase::Cancellable& token) { token.cancel(); }

    // Fires on the main queue before each assignment of a published state.
    WexFoundation::Publisher<std::monostate> objectWillChange() const { return objectWillChange_.publisher(); }

private:
    struct AggregateStateUpdate {
        bool insert = false;
        SuppressionState member;
    };

    void handle(const platform::session::SessionEvent& event);
    void handleSession(const platform::session::SessionState& state);
    // The lock state of the session: its hint, or a Lock signal since the
    // hint last changed.
    bool sessionLockState() const;
    void rereadStuckStates();
    void systemEvent(const char* name, const char* diskLogLine, std::function<void()> assignment);

    void assign(std::atomic<bool>& field, bool value, std::string_view notification,
                std::optional<SuppressionState> member);
    void updateLockScreenVisible();
    void sendUpdate(AggregateStateUpdate update);
    void closeGroup();
    void announceWillChange();

    std::shared_ptr<platform::session::SystemSession> session_;
    platform::dispatch::NotificationCenter notificationCenter_;
    std::atomic<std::int64_t> suppression_{0};
    std::atomic<bool> isComputerSleeping_{false};
    std::atomic<bool> isDisplayOff_{false};
    std::atomic<bool> isScreenLocked_{false};
    std::atomic<bool> isLockScreenVisible_{false};
    std::atomic<bool> isScreenSaverActive_{false};
    std::atomic<bool> isDoNotDisturbEnabled_{false};
    std::atomic<WCDarkWakeState> currentDarkWakeState_{WCDarkWakeState::userWake};
    std::atomic<bool> isSessionActive_{false};

    // Main-queue state.
    std::optional<bool> lastActive_;
    std::optional<bool> lastLockedHint_;
    std::optional<bool> lockSignal_;
    std::vector<AggregateStateUpdate> group_;
    std::optional<platform::dispatch::WorkItem> groupTimer_;
    std::optional<platform::dispatch::WorkItem> lockCorrection_;

    WexFoundation::Subject<std::monostate> objectWillChange_;
    WexBase::Cancellable dndObserver_;
    WexBase::Cancellable darkWakeObserver_;
    WexBase::Cancellable sessionObserver_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace WexCore
