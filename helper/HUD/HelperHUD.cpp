/*
 * Feeds two HUD controllers: action events are handed straight to one, while the Now Playing
 * controller gets its items by two paths. Once activate() has subscribed, the center's local
 * container is pushed to it at each publication; a show on request pulls through the callbacks
 * given at construction. stop() cuts only the pushed path, so both show methods still reach their
 * controllers afterwards.
 */
#include "helper/HUD/HelperHUD.hpp"

#include "WexUI/Coordinator/WexServicesCoordinator.hpp"
#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "platform/dispatch/MainQueue.hpp"

namespace WexloHelper {

WexUI::NowPlayingHUDPreferences nowPlayingHUDPreferences(const WexCore::SyncedPreferences* preferences) {
    WexUI::NowPlayingHUDPreferences values{
        .trackChanges = WexUI::isActionHUDEventEnabled(WexCore::ActionHUDTriggerEvent::nowPlaying, preferences),
        .disabledByFocus = WexUI::FocusFilterState::current().disableNowPlayingActionHUD,
    };
    // Null preferences leave the style, hang time and active-app choice at their defaults; the
    // Focus filter and the event switch are already filled in above.
    if (!preferences) return values;
    values.showForActiveApp = preferences->nowPlayingHUDShowForActiveApp().wrappedValue();
    values.style = preferences->nowPlayingHUDStyle().wrappedValue();
    values.hangTime = preferences->nowPlayingHUDHangTime().wrappedValue();
    return values;
}

HelperHUD::HelperHUD(std::shared_ptr<WexUI::ActionHUDController> actionHUD,
                     std::shared_ptr<WexNowPlaying::NowPlayingCenter> center,
                     std::shared_ptr<WexUI::NowPlayingHUDPresenter> nowPlayingPresenter,
                     std::shared_ptr<WexCore::SyncedPreferences> preferences)
    : actionHUD_(std::move(actionHUD)), center_(center),
      nowPlayingHUD_(WexUI::NowPlayingHUDController::make(
          platform::dispatch::mainQueue(), std::move(nowPlayingPresenter),
          {
              .preferences = [preferences = std::move(preferences)] { return nowPlayingHUDPreferences(preferences.get()); },
              .current = [weak = std::weak_ptr(center)]() -> std::optional<WexNowPlaying::NowPlayingContainer> {
                  // Held weakly so that the controller does not keep the center alive; a center
                  // that is gone reads as no current item.
                  const auto strong = weak.lock();
                  return strong ? strong->localContainer() : std::nullopt;
              },
          })) {}

void HelperHUD::activate() {
    const auto center = center_.lock();
    // activated_ is never reset, so a second call, or one after stop(), subscribes nothing. A
    // center already gone leaves it false.
    if (!center || activated_) return;
    activated_ = true;
    changes_ = center->localContainerPublisher().sink(
        [hud = nowPlayingHUD_](const std::optional<WexNowPlaying::NowPlayingContainer>& container) {
            hud->nowPlayingChanged(container);
        });
}

void HelperHUD::stop() { changes_.cancel(); }

bool HelperHUD::showActionHUD(WexCore::ActionHUDTriggerEvent event, WexUI::ActionHUDValue value) const {
    return actionHUD_ && actionHUD_->show(event, std::move(value));
}

std::optional<std::string> HelperHUD::showNowPlayingHUD() const { return nowPlayingHUD_->show(); }

} // namespace WexloHelper
