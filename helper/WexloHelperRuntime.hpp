#pragma once

// What WexloHelper runs, built in this order from its Options and owned here
// (first of all the now-playing center, HelperNowPlaying: its client of the
// playback relay and the launcher's content controller, activated at launch;
// the device actions answer the widgets' now-playing fetches from it):
//   0. the stores (WexCore::ProcessStores: the settings store, the device
//      knowledge, installed as the catalogue of mobile device classes, the
//      registry and the preferences), handed to everything below;
//   1. the services coordinator (WexUI::WexServicesCoordinator) over them:
//      the device feeds with everything they build (the preferences'
//      registered defaults, ...), and the feeds service under the helper's name with the coordinator's
//      members (device actions, relayed endpoints, "openURL:reply:") and the
//      helper's ("shellAppWillRestartHelper", one-way: the settings
//      application announces that it restarts the helper), and the host of
//      the media-key agent on that server (KeyInterceptor::KeyInterceptorHost:
//      "getKeyInterceptorEndpoint:"), with the helper's media keys
//      (HelperMediaKeys, made once the helper serves: the agent takes the volume and
//      brightness keys while the native HUD is to be hidden and their HUD
//      events are enabled; presses move the default output's volume and the
//      display's brightness and show the action HUD, or reach
//      Options::showActionHUD when given), which the delegate's media-key
//      client ends at quit, the proximity card's window
//      (WexUI::ProxCardWindowPresenter) for the coordinator's card and the
//      action HUD's window (WexUI::ActionHUDWindowPresenter) for its action
//      HUD; beside it the HUDs (HelperHUD: that action HUD and the Now
//      Playing HUD over the center, following it from launch), and the
//      helper's own members of the device actions: the battery-alert windows
//      (WexUI::BatteryAlertsWindowPresenter, over the synced preferences'
//      battery-alert storage; refused without a display, Options::showsWindows)
//      and the widget-cache clearing (the widget host's cache folder, then
//      "ReloadAllTimelines" to the host);
//   2. the application delegate (HelperAppDelegate) over 1, the process's
//      standard defaults and the app-group suite, with what its launch steps
//      use: the user notifications (the desktop's notification service),
//      the focus filter state, the update checks (the feedback service's
//      update check, announced to the dashboard's update manager, switched
//      by the preference), the settings launcher, the help page, and the
//      clients told when the helper ends;
//   the process's intents registry with the helper's handlers
//   (helper/Intents/HelperIntentHandlers.hpp), registered at launch and run
//   by the scripting connection's "RunIntent";
//   3. the scripting gate (ScriptingAccessGate) with the helper's delegate
//      over the preferences' scriptingEnabled, attached before launch, and
//      the scripting connection (ScriptingConnection) that hands it each
//      call, served once the coordinator has started;
//   4. the login session (logind): its power-off announcement
//      (PrepareForShutdown) reaches the delegate on the main queue, so the
//      quit that follows is silent;
//   5. the widget host (Options::widgetHost, WidgetHostChild), started as
//      the helper's child once the coordinator serves, so only once the
//      launch gate has let the helper run and its name is its own;
//   6. the global keyboard shortcuts (HelperGlobalShortcuts): the Shortcuts
//      pane's shortcuts bound through the desktop portal once the helper
//      serves, each running its registered action.
// and the audio side (HelperAudio: the audio system on the sound server and
// the audio router), made with the runtime and activated once the feeds and
// scripting have started; every headset connection of the device actions
// goes through it in one step, and scripting's routes, Spatial Audio, the
// microphone and Spatial Audio actions and the headset widget read it.
//
// GUARANTEES
// - launch() runs on the main queue: the delegate's will-finish steps, then
//   its launch gate, which may end the process through Options::exitProcess,
//   then the now-playing center is activated. The coordinator then
//   starts on a thread of the runtime. When the helper's name is held by
//   another process, the holder is said and the process ends with 0 (it
//   never queues for the name); another failure to serve ends it with 1.
// - stop() (and the destructor) first ends every delivery (the power-off
//   observation, the scripting connection, the widget host, the media-key agent, the coordinator's start, the global shortcuts, the Now Playing HUD's feed and the coordinator's deliveries), releases the audio router, then takes the services down in reverse order (the now-playing center last); false when
//   something still runs after its bound (main must then not run exit()).
//   Later calls return true. Call it off the main queue: the Qt loop must
//   keep running while it waits for work there.
//
//   WexloHelperRuntime runtime({.launchContext = context, .say = say, .exitProcess = endWith});
//   postToMain([&] { runtime.launch(); });
//   application.exec();   // until endWith(status) has stopped the runtime

#include "helper/HelperAppDelegate.hpp"
#include "helper/Scripting/ScriptingAccessGate.hpp"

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

namespace WexloHelper {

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
    };

    explicit WexloHelperRuntime(Options options);
    ~WexloHelperRuntime();
    WexloHelperRuntime(const WexloHelperRuntime&) = delete;
    WexloHelperRuntime& operator=(const WexloHelperRuntime&) = delete;

    HelperAppDelegate& delegate();
    // The tray icon is up, or there is none (no display, no tray): once the
    // helper also serves its name it sends DashboardMenuExtraInstalled, once
    // in its life, from the connection that holds the name. Any thread.
    void menuExtraShown();
    // Where scripting calls are handed before they are decoded.
    const ScriptingAccessGate& scriptingGate() const;
    // The live devices the feeds keep, for the tray to bind to; it outlives the runtime's stop.
    std::shared_ptr<WexCore::LiveDevicesStore> liveDevices() const;
    void launch();
    [[nodiscard]] bool stop();

private:
    struct Services;
    // Made first, stopped last: the queues the services share.
    WexFoundation::RuntimeThreads threads_;
    std::unique_ptr<Services> services_;
};

} // namespace WexloHelper
