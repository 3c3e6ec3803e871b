#pragma once

// The helper's two HUDs: the coordinator's action HUD (fed by the live
// device changes in the coordinator) and the Now Playing HUD over the
// helper's now-playing center, drawn by the windows it is given.
//
// ENTRY POINT
// - showActionHUD(event, value) raises an action-HUD event: whoever applies
//   a volume or brightness change calls it (ActionHUDTriggerEvent::volume
//   with the output's name and level, muted when so; brightness with the
//   display's name and level). The HUD shows it when the preferences enable
//   the event; it answers whether it did. Any thread.
// - showNowPlayingHUD() shows the current item ("ShowNowPlayingHUD"); the
//   reason when nothing plays. Any thread.
//
// GUARANTEES
// - The Now Playing HUD follows the local origin from activate() (on the
//   main queue, once the center is active) until stop(); its preferences
//   (nowPlayingHUDStyle, nowPlayingHUDHangTime, nowPlayingHUDShowForActiveApp,
//   the action-HUD event nowPlaying and the Focus filter) are read when it
//   shows. The desktop does not say which application is active, so no
//   application counts as active.
// - Without an action HUD (a coordinator without its presenter)
//   showActionHUD() shows nothing and answers false.
//
//   HelperHUD hud(coordinator.actionHUD(), nowPlaying.center(), std::make_shared<WexUI::NowPlayingHUDWindowPresenter>(),
//                 stores.preferences);
//   hud.activate();
//   hud.showActionHUD(WexCore::ActionHUDTriggerEvent::volume, {.text = "Speakers", .level = 0.4});

#include "WexUI/HUD/ActionHUDController.hpp"
#include "WexUI/HUD/NowPlayingHUDController.hpp"
#include "now-playing/center/NowPlayingCenter.hpp"

#include "WexBase/Cancellable.hpp"

#include <memory>
#include <optional>
#include <string>

namespace WexCore {
class SyncedPreferences;
}

namespace WexloHelper {

// The Now Playing HUD's preferences as the preferences (the defaults without
// them) and the Focus filter give them.
WexUI::NowPlayingHUDPreferences nowPlayingHUDPreferences(const WexCore::SyncedPreferences* preferences);

class HelperHUD {
public:
    HelperHUD(std::shared_ptr<WexUI::ActionHUDController> actionHUD, std::shared_ptr<WexNowPlaying::NowPlayingCenter> center,
              std::shared_ptr<WexUI::NowPlayingHUDPresenter> nowPlayingPresenter,
              std::shared_ptr<WexCore::SyncedPreferences> preferences = nullptr);

    void activate();
    void stop();

    bool showActionHUD(WexCore::ActionHUDTriggerEvent event, WexUI::ActionHUDValue value = {}) const;
    std::optional<std::string> showNowPlayingHUD() const;

    // For what may outlive the helper's stop (the registered actions hold them weakly).
    const std::shared_ptr<WexUI::ActionHUDController>& actionHUD() const { return actionHUD_; }
    const std::shared_ptr<WexUI::NowPlayingHUDController>& nowPlayingHUD() const { return nowPlayingHUD_; }

private:
    const std::shared_ptr<WexUI::ActionHUDController> actionHUD_;
    const std::weak_ptr<WexNowPlaying::NowPlayingCenter> center_;
    const std::shared_ptr<WexUI::NowPlayingHUDController> nowPlayingHUD_;
    bool activated_ = false;
    WexBase::Cancellable changes_;
};

} // namespace WexloHelper
