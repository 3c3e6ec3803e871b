#include "WexCore/Preferences/PreferenceWriter.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"

namespace WexCore {

namespace {

using Key = WexFoundation::SettingsKey;
using BoolAccessor = SyncedPreferences::Property<bool>& (SyncedPreferences::*)() const;

// The Boolean preferences the settings screens, panes and onboarding write,
// with their properties; the shortcuts pane's list ("keyboardShortcuts2") and
// the Action HUD pane's switched-off events besides.
const std::vector<std::pair<const Key*, BoolAccessor>>& booleanPreferences() {
    using P = SyncedPreferences;
    static const std::vector<std::pair<const Key*, BoolAccessor>> table{
        {&Key::isHelperAppEnabled, &P::isHelperAppEnabled},
        {&Key::isAutomaticallyCheckForUpdatesEnabled, &P::isAutomaticallyCheckForUpdatesEnabled},
        {&Key::isAutomaticallyDownloadUpdatesEnabled, &P::isAutomaticallyDownloadUpdatesEnabled},
        {&Key::audioDeviceInputLockEnabled, &P::audioDeviceInputLockEnabled},
        {&Key::hideNativeVolumeHUD, &P::isHideNativeVolumeHUDEnabled},
        {&Key::isCameraHousingActionHUDEnabled, &P::isCameraHousingActionHUDEnabled},
        {&Key::nowPlayingHUDShowForActiveApp, &P::nowPlayingHUDShowForActiveApp},
        {&Key::nowPlayingLockScreenCenterWidgetEnabled, &P::nowPlayingLockScreenCenterWidgetEnabled},
        {&Key::nowPlayingArtworkEffectsEnabled, &P::nowPlayingArtworkEffectsEnabled},
        {&Key::nowPlayingHideDetailsOnLockScreen, &P::nowPlayingHideDetailsOnLockScreen},
        {&Key::isDismissPlatterWhenPlaybackStartsEnabled, &P::isDismissPlatterWhenPlaybackStartsEnabled},
        {&Key::isMiniPlatterEnabled, &P::isMiniPlatterEnabled},
        {&Key::hasSaidGoodbye, &P::hasSaidGoodbye},
        {&Key::hasCompletedOrvaneOnboarding, &P::hasCompletedOrvaneOnboarding},
        {&Key::isMultiHostEnabled, &P::isMultiHostEnabled},
        {&Key::helperShouldShowDashboardOnLaunchForOnboarding, &P::helperShouldShowDashboardOnLaunchForOnboarding},
        // Secure: the store signs it with its nonce as it writes it.
        {&Key::scriptingEnabled, &P::scriptingEnabled},
    };
    return table;
}

} // namespace

std::shared_ptr<PreferenceWriter> PreferenceWriter::make(platform::dispatch::DispatchQueue queue) {
    return std::shared_ptr<PreferenceWriter>(new PreferenceWriter(std::move(queue)));
}

std::shared_ptr<PreferenceWriter> PreferenceWriter::make(std::shared_ptr<SyncedPreferences> preferences,
                                                         std::shared_ptr<WexFoundation::CompositeKeyValueStore> store,
                                                         platform::dispatch::DispatchQueue queue) {
    auto writer = make(std::move(queue));
    for (const auto& [key, accessor] : booleanPreferences()) {
        writer->add(*key, PreferenceStorage<bool>::over(preferences, (preferences.get()->*accessor)(), store));
    }
    writer->add(Key::keyboardShortcuts, PreferenceStorage<SyncedPreferences::ShortcutList>::over(
                                            preferences, preferences->keyboardShortcuts(), store));
    writer->add(Key::disabledActionHUDTriggerEvents, PreferenceStorage<std::vector<ActionHUDTriggerEvent>>::over(
                                                         preferences, preferences->disabledActionHUDTriggerEvents(), store));
    return writer;
}

PreferenceWriter::~PreferenceWriter() = default;

const std::vector<const WexFoundation::SettingsKey*>& PreferenceWriter::settingsKeys() {
    static const std::vector<const Key*> keys = [] {
        std::vector<const Key*> made;
        for (const auto& entry : booleanPreferences()) made.push_back(entry.first);
        made.push_back(&Key::keyboardShortcuts);
        made.push_back(&Key::disabledActionHUDTriggerEvents);
        return made;
    }();
    return keys;
}

bool PreferenceWriter::handles(const WexFoundation::SettingsKey& key) const {
    WexBase::UnfairLockGuard guard(lock_);
    return entries_.contains(key.rawValue);
}

} // namespace WexCore
