#include "Wexlo/Settings/NowPlaying/Qt/NowPlayingSettingsScreen.hpp"

#include "WexUI/Qt/Localization/WexUIStrings.hpp"

namespace WexUI {

namespace {
using Key = WexFoundation::SettingsKey;
} // namespace

NowPlayingSettingsScreen::NowPlayingSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged,
                                                   std::shared_ptr<SettingsScreenValues> values, QWidget* parent)
    : BooleanSettingsScreen(
          {{Key::nowPlayingHUDShowForActiveApp, WexUIStrings::nowPlayingShowForActiveApp(), WexUIStrings::nowPlayingHUDSection()},
           {Key::isMiniPlatterEnabled, WexUIStrings::nowPlayingCompactHUD(), WexUIStrings::nowPlayingHUDSection()},
           {Key::isDismissPlatterWhenPlaybackStartsEnabled, WexUIStrings::nowPlayingDismissWhenPlaybackStarts(),
            WexUIStrings::nowPlayingHUDSection()},
           {Key::nowPlayingArtworkEffectsEnabled, WexUIStrings::nowPlayingArtworkEffects(), WexUIStrings::nowPlayingHUDSection()},
           {Key::nowPlayingLockScreenCenterWidgetEnabled, WexUIStrings::nowPlayingOnLockScreen(),
            WexUIStrings::nowPlayingLockScreenSection()},
           {Key::nowPlayingHideDetailsOnLockScreen, WexUIStrings::nowPlayingHideDetailsOnLockScreen(),
            WexUIStrings::nowPlayingLockScreenSection()}},
          std::move(onSettingsChanged), std::move(values), parent) {
    setObjectName(QStringLiteral("nowPlayingSettingsScreen"));
}

} // namespace WexUI
