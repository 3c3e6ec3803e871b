#pragma once

// The helper runtime's consumers of the live devices' changes, made from the
// feeds and store and the audio side:
//   - the services coordinator (WexUI::WexServicesCoordinator) over the
//     feeds: the device actions (every headset connection through the audio
//     side in one step), the relay, the widget links, the headset's context
//     menu (a Qt menu on the main queue, none without a display), the
//     proximity card's window (WexUI::ProxCardWindowPresenter; without a
//     display the status window is refused rather than shown offscreen) and
//     the action HUD's window (WexUI::ActionHUDWindowPresenter); its members
//     go on the feeds' object (addMembers);
//   - the battery alerts (WexUI::BatteryAlertMonitor), shown as desktop
//     notifications with their sounds played through libcanberra, held while
//     the system state, Do Not Disturb or the focus filter keep them off;
//   - the statistics client (WexStats::DeviceStatsClient) and its heartbeat
//     (WexStats::DeviceStatsHeartbeat), activated with it.
// Beside them it keeps the user notifications (the desktop's notification
// service) and the login session (logind), which the delegate reads too.
//
// GUARANTEES
// - followAlertHolds() runs at launch on the main queue, where the system
//   state is made and published; start() subscribes the alerts and the
//   statistics to every change of this computer's devices from the
//   coordinator's start on (WexServicesCoordinator::localDeviceChanges()).
// - stop() ends the alerts' sources, the device changes, the statistics
//   heartbeat and the coordinator's relay; the feeds stop after it.

#include "helper/Runtime/AudioAndKeysPart.hpp"
#include "helper/Runtime/FeedsAndStorePart.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexCore/SystemState/DNDMonitor.hpp"
#include "WexCore/SystemState/WCDarkWakeStateMonitor.hpp"
#include "WexCore/SystemState/WCSystemStateMonitor.hpp"
#include "WexUI/Alerts/BatteryAlertMonitor.hpp"
#include "WexUI/Alerts/BatteryAlertNotifier.hpp"
#include "WexUI/Coordinator/WexServicesCoordinator.hpp"
#include "WexUI/Notifications/WUIUserNotificationsManager.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::session {
class SystemSession;
}

namespace WexFoundation {
class AlertSoundLibrary;
class SystemNotification;
} // namespace WexFoundation

namespace WexStats {
class DeviceStatsClient;
class DeviceStatsHeartbeat;
} // namespace WexStats

namespace WexloHelper {

class HelperNowPlaying;

class DeviceChangeConsumersPart {
public:
    struct Options {
        std::function<void(std::string_view)> say = [](std::string_view) {};
        // The helper's own members of the device actions (its windows and caches).
        WexUI::HelperCoordinatorMembers members{};
        // Without a display the status window is refused with that reason,
        // never answered done for a card nobody sees.
        bool showsWindows = false;
    };

    DeviceChangeConsumersPart(FeedsAndStorePart& feedsAndStore, AudioAndKeysPart& audioAndKeys, HelperNowPlaying& nowPlaying,
                              Options options);
    ~DeviceChangeConsumersPart();
    DeviceChangeConsumersPart(const DeviceChangeConsumersPart&) = delete;
    DeviceChangeConsumersPart& operator=(const DeviceChangeConsumersPart&) = delete;

    WexUI::WexServicesCoordinator& coordinator() { return coordinator_; }
    WexUI::WUIUserNotificationsManager& notifications() { return notifications_; }
    const std::shared_ptr<platform::usernotifications::UserNotificationCenter>& notificationCenter() const {
        return notificationCenter_;
    }
    const std::shared_ptr<platform::session::SystemSession>& session() const { return session_; }

    void followAlertHolds();
    void start();
    void stop();

private:
    FeedsAndStorePart& feedsAndStore_;
    const std::function<void(std::string_view)> say_;
    WexUI::WexServicesCoordinator coordinator_;
    // What the launch steps, the menu's actions and the battery alerts use.
    const std::shared_ptr<platform::usernotifications::UserNotificationCenter> notificationCenter_;
    WexUI::WUIUserNotificationsManager notifications_;
    const std::shared_ptr<WexFoundation::AlertSoundLibrary> alertSounds_;
    WexUI::BatteryAlertNotifier alertNotifier_;
    // Made at launch; fed from the coordinator's start on.
    std::optional<WexUI::BatteryAlertMonitor> batteryAlerts_;
    // logind: the system state's source and the delegate's power-off announcement.
    const std::shared_ptr<platform::session::SystemSession> session_;
    // The system state (made on the main queue at launch) and what the
    // battery alerts follow of it; the monitor goes before its two sources.
    std::optional<WexCore::DNDMonitor> doNotDisturb_;
    std::optional<WexCore::WCDarkWakeStateMonitor> darkWake_;
    std::optional<WexCore::WCSystemStateMonitor> systemState_;
    WexBase::Cancellable suppressionObservation_;
    WexBase::Cancellable doNotDisturbObservation_;
    std::shared_ptr<WexFoundation::SystemNotification> focusFilterObservation_;
    // The statistics client observes the computer's sleep: it goes before the system state.
    std::shared_ptr<WexStats::DeviceStatsClient> stats_;
    // Hands the client the devices due for a sample; invalidated before the feeds stop.
    std::shared_ptr<WexStats::DeviceStatsHeartbeat> statsHeartbeat_;
    WexBase::Cancellable deviceChanges_;
};

} // namespace WexloHelper
