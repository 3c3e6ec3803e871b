#include "Wexlo/Settings/NowPlaying/Qt/NowPlayingSettingsScreen.hpp"

#include "WexUI/Qt/Localization/WexUIStrings.hpp"

namespace WexUI {

NowPlayingSettingsScreen::NowPlayingSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged,
                                                   std::shared_ptr<SettingsScreenValues> values, QWidget* parent)
    : BooleanSettingsScreen({{"nowPlayingHUDShowForActiveApp", WexFoundation::SettingsKey::nowPlayingHUDShowForActiveApp, WexUIStrings::nowPlayingShowForActiveApp(), WexUIStrings::nowPlayingHUDSection()},
                             {"isMiniPlatterEnabled", WexFoundation::SettingsKey::isMiniPlatterEnabled, WexUIStrings::nowPlayingCompactHUD(), WexUIStrings::nowPlayingHUDSection()},
                             {"isDismissPlatterWhenPlaybackStartsEnabled", WexFoundation::SettingsKey::isDismissPlatterWhenPlaybackStartsEnabled, WexUIStrings::nowPlayingDismissWhenPlaybackStarts(),
                              WexUIStrings::nowPlayingHUDSection()},
                             {"nowPlayingArtworkEffectsEnabled", WexFoundation::SettingsKey::nowPlayingArtworkEffectsEnabled, WexUIStrings::nowPlayingArtworkEffects(), WexUIStrings::nowPlayingHUDSection()},
                             {"nowPlayingLockScreenCenterWidgetEnabled", WexFoundation::SettingsKey::nowPlayingLockScreenCenterWidgetEnabled, WexUIStrings::nowPlayingOnLockScreen(),
                              WexUIStrings::nowPlayingLockScreenSection()},
                             {"nowPlayingHideDetailsOnLockScreen", WexFoundation::SettingsKey::nowPlayingHideDetailsOnLockScreen, WexUIStrings::nowPlayingHideDetailsOnLockScreen(),
                              WexUIStrings::nowPlayingLockScreenSection()}},
                            std::move(onSettingsChanged), std::move(values), parent) {
    setObjectName(QStringLiteral("nowPlayingSettingsScreen"));
}

} // namespace WexUI
