#pragma once

// What WexloHelper runs, built from its Options in parts, each made from the
// parts before it and stopped in reverse (helper/Runtime/):
//   first of all the now-playing center (HelperNowPlaying: its client of the
//   playback relay and the launcher's content controller, activated once
//   the helper serves, or by the first fetch; the device actions answer the
//   widgets' now-playing fetches from it), which goes last;
//   1. FeedsAndStorePart: the stores and the device feeds over them, served
//      under the helper's name with the coordinator's members and the
//      helper's ("shellAppWillRestartHelper", one-way: the settings
//      application announces that it restarts the helper; the media-key
//      agent's "getKeyInterceptorEndpoint:");
//   2. AudioAndKeysPart: the audio side (activated once the feeds and
//      scripting have started; every headset connection of the device
//      actions goes through it in one step), the display, the media-key
//      agent's host and the media keys (presses show the action HUD, or
//      reach Options::showActionHUD when given), the global shortcuts;
//   3. DeviceChangeConsumersPart: the services coordinator
//      (WexUI::WexServicesCoordinator) over the feeds, with the proximity
//      card's and the action HUD's windows, the battery alerts and the
//      statistics, the user notifications and the login session;
//   4. ScriptingAndIntentsPart: the intents registry with the helper's
//      handlers and the scripting gate and connection, served once the
//      helper serves;
//   5. WindowsAndHUDsPart: the HUDs, the battery-alert windows (refused
//      without a display, Options::showsWindows), the widget host
//      (Options::widgetHost, started as the helper's child once it serves
//      when widgets are stored, else when they are asked for)
//      and the helper's registered actions;
//   6. TrayPart: DashboardMenuExtraInstalled once the tray is up and the
//      helper serves;
//   then the application delegate (HelperAppDelegate) over the parts, the
//   process's standard defaults and the app-group suite, with what its
//   launch steps use (the user notifications, the focus filter state, the
//   update checks, the settings launcher, the help page, the clients told
//   when the helper ends), and logind's power-off announcement, which
//   reaches it on the main queue so the quit that follows is silent.
//
// GUARANTEES
// - launch() runs on the main queue: the delegate's will-finish steps, then
//   its launch gate, which may end the process through Options::exitProcess.
//   The feeds then start serving on a thread of the runtime, and the
//   scripting name follows them; only then do the artwork, the tray's
//   announcement, the widget host, the media keys, the shortcuts, the audio
//   side and Host Swap start, and the now-playing center is activated on the
//   main queue (at launch when the helper does not serve). When the helper's name is held by
//   another process, the holder is said and the process ends with 0 (it
//   never queues for the name); another failure to serve ends it with 1.
// - stop() (and the destructor) first ends every delivery (the power-off
//   observation, the scripting connection, the widget host, the media-key
//   agent, the start, the global shortcuts), then stops the parts in reverse
//   order (the Now Playing HUD's feed, the intents, the device changes, the
//   audio router, the feeds) and takes them down (the now-playing center
//   last); false when something still runs after its bound (main must
//   then not run exit()).
//   Later calls return true. Call it off the main queue: the Qt loop must
//   keep running while it waits for work there.
//
//   WexloHelperRuntime runtime({.launchContext = context, .say = say, .exitProcess = endWith});
//   postToMain([&] { runtime.launch(); });
//   application.exec();   // until endWith(status) has stopped the runtime

#include "helper/App/HelperAppDelegate.hpp"
#include "helper/Tray/TrayDeviceNaming.hpp"

#include "WexCore/Feeds/DeviceFeedEvent.hpp"
#include "WexCore/Feeds/DeviceFeedsHost.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexCore/Preferences/ActionHUDTriggerEvent.hpp"
#include "WexFoundation/Concurrency/RuntimeThreads.hpp"
#include "platform/ui/AlertPresenter.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace WexUI {
class DashboardAppUpdateManager;
}

namespace WexCore {
class DisplayFeaturesController;
}

namespace WexloHelper {

class HelperAdvisories;
class HelperHostSwap;
class ScriptingAccessGate;

class WexloHelperRuntime {
public:
    struct Options {
        HelperLaunchContext launchContext = HelperLaunchContext::unknown;
        // Played instead of BlueZ's headsets.
        std::optional<WexCore::DeviceFeedsHost::Replay> replay{};
        // The quit alert's presenter; none without a display.
        std::shared_ptr<platform::ui::AlertPresenter> alerts{};
        // Status lines (the sources, the name's holder, the gate); any thread.
        std::function<void(std::string_view)> say = [](std::string_view) {};
        // Every event the feeds send (a log line; views bind to liveDevices()); any thread.
        std::function<void(const WexCore::DeviceFeedEvent&)> print = [](const WexCore::DeviceFeedEvent&) {};
        // Ends the process with the status: the caller stops the runtime first.
        std::function<void(int status)> exitProcess = [](int) {};
        // The widget host program run as the helper's child; empty: none.
        std::filesystem::path widgetHost{};
        // The action HUD, told of each media key the helper applied (volume
        // or brightness, with the level the key left); main queue. Default:
        // the helper's own action HUD.
        std::function<void(WexCore::ActionHUDTriggerEvent, double value)> showActionHUD{};
        // Whether windows can be shown (a display): the battery-alert window.
        bool showsWindows = false;
        // Once the helper serves its names (the launch gate let it run and no
        // other helper holds them), from a thread of the runtime's: what only
        // the helper that stays may show (the tray icon). Never called for a
        // helper that ends at its gate or finds its name held.
        std::function<void()> nowServing = [] {};
    };

    explicit WexloHelperRuntime(Options options);
    ~WexloHelperRuntime();
    WexloHelperRuntime(const WexloHelperRuntime&) = delete;
    WexloHelperRuntime& operator=(const WexloHelperRuntime&) = delete;

    HelperAppDelegate& delegate();
    // Starts the action registered under the identifier (ActionIdentifiers.hpp);
    // main queue.
    void runAction(std::string_view identifier);
    // Whether the onboarding asked for the device list at this start; the
    // request is cleared (OnboardingDashboardRequest). Any thread; a helper
    // takes it once it serves (Options::nowServing), so one that ends
    // because another runs leaves it to that one.
    bool takeOnboardingDashboardRequest();
    // The tray icon is up, or there is none (no display, no tray): once the
    // helper also serves its name it sends DashboardMenuExtraInstalled, once
    // in its life, from the connection that holds the name. Any thread.
    void menuExtraShown();
    // Where scripting calls are handed before they are decoded.
    const ScriptingAccessGate& scriptingGate() const;
    // The live devices the feeds keep, for the tray to bind to; it outlives the runtime's stop.
    std::shared_ptr<WexCore::LiveDevicesStore> liveDevices() const;
    // The registry's names and removed devices, for the tray's rows; after
    // the runtime's stop, the devices' own names and every device listed.
    TrayDeviceNaming trayDeviceNaming() const;
    // The announced new build the tray shows until the user dismisses it.
    std::shared_ptr<WexUI::DashboardAppUpdateManager> updateAnnouncements() const;
    // The night light and keyboard light the tray shows (main-queue state).
    std::shared_ptr<WexCore::DisplayFeaturesController> displayFeatures() const;
    // The tray's "Transfer To": the computers a headset of this computer can
    // move to (id, name), and the start of a move. Main queue.
    std::vector<std::pair<std::string, std::string>> hostSwapDestinations() const;
    // Why there is none of them (plain text).
    std::string noHostSwapDestinationReason() const;
    void transferToComputer(const WexFoundation::Device& peripheral, const std::string& destinationID);
    // Host Swap's other computers, for the tray; while the runtime lives.
    HelperHostSwap& hostSwap();
    // The tray's advisories, made at the first call; main queue.
    HelperAdvisories& advisories();
    void launch();
    [[nodiscard]] bool stop();

private:
    struct Services;
    // Made first, stopped last: the queues the services share.
    WexFoundation::RuntimeThreads threads_;
    std::unique_ptr<Services> services_;
};

} // namespace WexloHelper
