#pragma once

// The helper runtime's windows and HUDs, made from the parts before it:
//   - the HUDs (HelperHUD: the coordinator's action HUD and the Now Playing
//     HUD over the now-playing center, followed from launch); showActionHUD()
//     is where a volume or brightness change the helper applies raises its HUD;
//   - the battery-alert windows (WexUI::BatteryAlertsWindowPresenter, one per
//     device, over the synced preferences' battery-alert storage; refused
//     without a display, Options::showsWindows) and the widget-cache
//     clearing, the helper's members of the device actions;
//   - the widget host (Options::widgetHost, WidgetHostChild), started as the
//     helper's child once it serves when widgets are stored, else when the
//     widgets are shown or a client asks for the host (widgetHostNeeded);
//   - the Now Playing widgets' reloads (NowPlayingWidgetReloads): a change of
//     what they show of the center's local playback asks the host that runs
//     (the helper's child or another on the desktop-widgets name) to reload them;
//   - the Batteries widgets' reloads (BatteriesWidgetReloads): a device of
//     theirs found or lost, renamed, or whose batteries change asks the same;
//   - the helper's actions in the coordinator's registry (registerActions),
//     which show the card (none without a display), the HUDs and the
//     desktop widgets and reach the device actions, the display and the
//     audio side.
//
// GUARANTEES
// - registerActions() runs at launch on the main queue; the actions run on
//   the automation service's workers and may outlast the runtime's stop:
//   they hold what they use, weakly where another part owns it.
// - stopWidgetHost() ends the reloads and the host before the server it asks for timelines;
//   stop() ends the Now Playing HUD's feed from the center.

#include "helper/HUD/HelperHUD.hpp"
#include "helper/Runtime/AudioAndKeysPart.hpp"
#include "helper/Runtime/DeviceChangeConsumersPart.hpp"
#include "helper/Runtime/FeedsAndStorePart.hpp"

#include "WexBase/Outcome.hpp"
#include "WexUI/Qt/BatteryAlertsWindow.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace WexloHelper {

class HelperNowPlaying;
class BatteriesWidgetReloads;
class NowPlayingWidgetReloads;
class WidgetHostChild;

class WindowsAndHUDsPart {
public:
    struct Options {
        std::function<void(std::string_view)> say = [](std::string_view) {};
        // Whether windows can be shown (a display): the battery-alert window.
        bool showsWindows = false;
        // The widget host program run as the helper's child; empty: none.
        std::filesystem::path widgetHost{};
        // Shows the Host Swap picker (the Host Swap part's).
        std::function<WexBase::Outcome<void>()> showHostSwapPicker{};
    };

    WindowsAndHUDsPart(FeedsAndStorePart& feedsAndStore, AudioAndKeysPart& audioAndKeys,
                       DeviceChangeConsumersPart& deviceChanges, HelperNowPlaying& nowPlaying, Options options);
    ~WindowsAndHUDsPart();
    WindowsAndHUDsPart(const WindowsAndHUDsPart&) = delete;
    WindowsAndHUDsPart& operator=(const WindowsAndHUDsPart&) = delete;

    HelperHUD& hud() { return hud_; }
    // The battery-alert window of a device, built from the stored
    // configuration and shown on the main queue; why not, when it cannot be.
    WexBase::Outcome<void> showBatteryAlerts(const WexFoundation::Device& device);
    // The widget host keeps each widget's last entry in its cache folder:
    // emptied, then the host (when it runs) reloads every timeline so that
    // nothing it holds in memory outlives the clearing. On a worker.
    static void clearWidgetCaches(std::function<void(WexBase::Outcome<void>)> done);
    void registerActions();
    // Started from the main thread, which lives as long as the process: the
    // child's end-with-parent follows the thread that started it.
    void startWidgetHost();
    // Starts the host when it does not run; `ready` runs on a worker once it
    // holds its name, or after a bound when it cannot be started.
    void widgetHostNeeded(std::function<void()> ready);
    void stopWidgetHost();
    void stop();

private:
    FeedsAndStorePart& feedsAndStore_;
    AudioAndKeysPart& audioAndKeys_;
    WexUI::WexServicesCoordinator& coordinator_;
    const bool showsWindows_;
    const std::function<WexBase::Outcome<void>()> showHostSwapPicker_;
    // The battery-alert windows, one per device, on the main queue.
    WexUI::BatteryAlertsWindowPresenter batteryAlertWindows_;
    HelperHUD hud_;
    // Shared with the desktop-widgets action, which may still run while the runtime ends.
    std::shared_ptr<WidgetHostChild> widgetHost_;
    std::unique_ptr<NowPlayingWidgetReloads> nowPlayingWidgets_;
    std::unique_ptr<BatteriesWidgetReloads> batteriesWidgets_;
};

} // namespace WexloHelper
