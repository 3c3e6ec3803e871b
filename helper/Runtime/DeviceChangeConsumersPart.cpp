/*
 * Feeds changes of local devices to the battery alerts and the statistics, and holds the alerts
 * back while the system state, Do Not Disturb or the focus filter asks for it. The constructor
 * builds the coordinator that publishes those changes, together with its windows, menu and
 * playback callbacks. followAlertHolds() has to run before start(), which connects nothing unless
 * the alert monitor and the system state exist. Several callbacks point into members of this
 * object, so the order in which members are declared, and so destroyed, matters.
 */
#include "helper/Runtime/DeviceChangeConsumersPart.hpp"

#include "helper/NowPlaying/HelperNowPlaying.hpp"
#include "helper/Stats/HelperDeviceStats.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/BatteryAlerts/AlertSoundLibrary.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Notifications/SystemNotification.hpp"
#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "WexUI/Qt/ActionHUDWindow.hpp"
#include "WexUI/Qt/HeadsetContextMenu.hpp"
#include "WexUI/Qt/ProxCardWindow.hpp"
#include "platform/audio/CanberraSystemSoundPlayer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/notify/NotifyCenter.hpp"
#include "platform/session/SystemSession.hpp"
#include "platform/usernotifications/FreedesktopNotificationCenter.hpp"
#include "wexlo/BuildSettings.hpp"

namespace WexloHelper {

// feedsAndStore is kept by reference and must outlive this object; the audio side is captured by
// shared pointer. say and members are moved out of options one at a time, which leaves
// showsWindows readable in between. notificationCenter_ and alertSounds_ are declared ahead of the
// notifiers that copy them.
DeviceChangeConsumersPart::DeviceChangeConsumersPart(FeedsAndStorePart& feedsAndStore, AudioAndKeysPart& audioAndKeys,
                                                     HelperNowPlaying& nowPlaying, Options options)
    : feedsAndStore_(feedsAndStore), say_(std::move(options.say)),
      coordinator_(feedsAndStore.stores(), feedsAndStore.feeds(),
                   {
                       // A headset's menu is a Qt menu, shown from the main queue (none without a display).
                       .presentMenu =
                           [](std::vector<WexUI::HeadsetMenuItem> items, std::optional<WexUI::ScreenPoint> at) {
                               // The posted closure owns the items, because it may run after this
                               // callback has returned.
                               platform::dispatch::postToMain(
                                   [items = std::move(items), at] { WexUI::presentHeadsetContextMenu(items, at); });
                           },
                       .nowPlaying = nowPlaying.infoSource(),
                       // The headset widget shows the routed headset first, with the coordinator's artwork.
                       .zorPodsWidget = {.outputRouteAddress = [audio = audioAndKeys.audio()] {
                           return audio->currentOutputRouteAddress();
                       }},
                       .nowPlayingActions = nowPlaying.actions(),
                       // The windows are made at their first show on the main queue.
                       .cardPresenter = std::make_shared<WexUI::ProxCardWindowPresenter>(),
                       .statusWindowRefusal = options.showsWindows ? std::nullopt
                                                                   : std::optional<std::string>(
                                                                         "The helper runs without a display, so it shows no status window."),
                       .hudPresenter = std::make_shared<WexUI::ActionHUDWindowPresenter>(),
                       .members = std::move(options.members),
                       // Every headset connection: connected and routed in one step.
                       .connectHeadset = headsetConnection(audioAndKeys.audio()),
                   }),
      notificationCenter_(std::make_shared<platform::usernotifications::FreedesktopNotificationCenter>(
          platform::usernotifications::FreedesktopNotificationCenter::Options{
              .desktopId = WexBase::BuildIdentity::identifier("Wexlo"), .iconName = wexlo::build::iconName})),
      notifications_({.center = notificationCenter_}),
      alertSounds_(std::make_shared<WexFoundation::AlertSoundLibrary>(
          WexFoundation::AlertSoundLibrary::installedLocations(), std::make_shared<platform::audio::CanberraSystemSoundPlayer>())),
      alertNotifier_({
          .center = notificationCenter_,
          .playSound = [sounds = alertSounds_](const WexFoundation::AlertSound& sound) { sounds->play(sound); },
      }),
      session_(platform::session::SystemSession::make()) {}

DeviceChangeConsumersPart::~DeviceChangeConsumersPart() = default;

// Alerts wait while the system state keeps alerts off the screen (sleep,
// display off, lock, lock screen, screen saver), while Do Not Disturb is on
// and while the focus filter switches battery alerts off; each follows its
// source from here on.
void DeviceChangeConsumersPart::followAlertHolds() {
    using Hold = WexUI::BatteryAlertMonitor::Hold;
    const auto& stores = feedsAndStore_.stores();
    // The system state monitor is built over the other two, so they must exist first.
    doNotDisturb_.emplace(session_);
    darkWake_.emplace(session_);
    systemState_.emplace(session_, *doNotDisturb_, *darkWake_);
    // emplace builds the monitor inside the optional, so this reference, which the handlers below
    // capture, stays valid until batteryAlerts_ is reset or filled again.
    auto& alerts = batteryAlerts_.emplace(WexUI::BatteryAlertMonitor::Options{
        .configuration = WexUI::storedBatteryAlertConfigurations(stores.preferences->batteryAlerts(), stores.registry),
        .present = [this](const WexUI::BatteryAlert& alert) { alertNotifier_.present(alert); },
        .currentRecord = [feed = coordinator_.deviceFeed()](const std::string& id) { return feed->localDevice(id); },
        // A restart does not raise a crossing again.
        .memory = WexUI::BatteryAlertMonitor::rememberedIn(WexFoundation::wexloGroupDefaults(), "raisedBatteryAlerts"),
    });
    // The reasons inside the state do not matter here: a non-empty state sets the hold, and only
    // an empty one lifts it.
    suppressionObservation_ = systemState_->observeSuppressionState([&alerts](const WexCore::SuppressionState& state) {
        alerts.setHeld(Hold::systemState, !state.isEmpty());
    });
    doNotDisturbObservation_ = systemState_->observeDoNotDisturbState(
        [&alerts](const bool& enabled) { alerts.setHeld(Hold::doNotDisturb, enabled); });
    // Applies the present values without relying on the observers to deliver them, so Do Not
    // Disturb already on at launch holds alerts at once. Reading after subscribing leaves no gap
    // in which a change could be missed.
    alerts.setHeld(Hold::systemState, !systemState_->currentSystemSuppressionState().isEmpty());
    alerts.setHeld(Hold::doNotDisturb, systemState_->isDoNotDisturbEnabled());
    // The notification hands this handler no data, so the stored filter is loaded again before its
    // battery-alert switch is read.
    const auto followFocusFilter = [&alerts] {
        WexUI::FocusFilterState::loadCurrent(WexFoundation::wexloGroupDefaults());
        alerts.setHeld(Hold::focusFilter, WexUI::FocusFilterState::current().disableBatteryAlerts);
    };
    try {
        // Delivery is on the main queue, where this function also runs, so the handler does not
        // overlap the setup.
        focusFilterObservation_ = WexFoundation::SystemNotification::make(
            std::string(WexUI::FocusFilterState::notificationName), platform::dispatch::mainQueue(),
            std::function<void()>(followFocusFilter), platform::notify::NotifyCenter::openUserCenter());
        focusFilterObservation_->activate();
    } catch (const WexBase::Error& error) {
        // Not fatal: the other holds keep working, and the filter is still read once below, but
        // its later changes go unnoticed.
        say_("the focus filter is not followed: " + error.errorDescription());
    }
    // Placed after the observation so that a filter set before or during the setup is picked up,
    // and outside the try so that it also runs after a failure.
    followFocusFilter();
}

// The alert storage follows other programs' changes once activated
// (activation runs the legacy migration into an empty list once).
void DeviceChangeConsumersPart::start() {
    const auto preferences = feedsAndStore_.stores().preferences;
    preferences->batteryAlerts()->activate();
    // Without followAlertHolds() neither alerts nor statistics are connected, though the alert
    // storage has been activated by then.
    if (!batteryAlerts_ || !systemState_) return;
    // The sleep callback holds a plain pointer into systemState_, so the monitor must stay in
    // place while the client can still use it.
    stats_ = WexStats::DeviceStatsClient::create(
        std::make_shared<LiveDevicesStatsSnapshots>(coordinator_.deviceFeed()), std::nullopt,
        helperStatsClientOptions(preferences, [monitor = &*systemState_](std::function<void(const bool&)> handler) {
            return monitor->observeComputerSleepState(std::move(handler));
        }));
    // The alert monitor is captured by plain pointer and the statistics client by shared pointer.
    // deviceChanges_ is the last member declared, so it is destroyed before the monitor it points
    // to. For each change the alerts are told first, then the statistics.
    deviceChanges_ = coordinator_.localDeviceChanges().sink([alerts = &*batteryAlerts_, stats = stats_](const WexCore::LiveDeviceChange& change) {
        alerts->deviceChanged(change);
        recordDeviceChange(*stats, change);
    });
    // Devices that stay unchanged still leave samples while the feeds run.
    statsHeartbeat_ = startStatsHeartbeat(stats_);
}

void DeviceChangeConsumersPart::stop() {
    // This and the heartbeat can be null when their launch step was skipped, returned early or
    // failed, hence the checks.
    if (focusFilterObservation_) focusFilterObservation_->invalidate();
    suppressionObservation_.cancel();
    doNotDisturbObservation_.cancel();
    // The consumers are detached before the coordinator that publishes the changes is stopped.
    deviceChanges_.cancel();
    if (statsHeartbeat_) statsHeartbeat_->invalidate();
    coordinator_.stop();
}

} // namespace WexloHelper
