#include "WexUI/Qt/Settings/SettingsScreenValues.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"

#include <utility>
#include <vector>

namespace WexUI {

namespace {

using Accessor = WexCore::SyncedPreferences::Property<bool>& (WexCore::SyncedPreferences::*)() const;

// The Boolean preferences the screens show.
const std::vector<std::pair<std::string, Accessor>>& accessors() {
    using P = WexCore::SyncedPreferences;
    static const std::vector<std::pair<std::string, Accessor>> table{
        {"isHelperAppEnabled", &P::isHelperAppEnabled},
        {"isAutomaticallyCheckForUpdatesEnabled", &P::isAutomaticallyCheckForUpdatesEnabled},
        {"isAutomaticallyDownloadUpdatesEnabled", &P::isAutomaticallyDownloadUpdatesEnabled},
        {"audioDeviceInputLockEnabled", &P::audioDeviceInputLockEnabled},
        {"isHideNativeVolumeHUDEnabled", &P::isHideNativeVolumeHUDEnabled},
        {"isCameraHousingActionHUDEnabled", &P::isCameraHousingActionHUDEnabled},
        {"nowPlayingHUDShowForActiveApp", &P::nowPlayingHUDShowForActiveApp},
        {"nowPlayingLockScreenCenterWidgetEnabled", &P::nowPlayingLockScreenCenterWidgetEnabled},
        {"nowPlayingArtworkEffectsEnabled", &P::nowPlayingArtworkEffectsEnabled},
        {"nowPlayingHideDetailsOnLockScreen", &P::nowPlayingHideDetailsOnLockScreen},
        {"isDismissPlatterWhenPlaybackStartsEnabled", &P::isDismissPlatterWhenPlaybackStartsEnabled},
        {"isMiniPlatterEnabled", &P::isMiniPlatterEnabled},
    };
    return table;
}

Accessor find(const std::string& name) {
    for (const auto& [key, accessor] : accessors()) {
        if (key == name) return accessor;
    }
    return nullptr;
}

class SyncedSettingsScreenValues final : public SettingsScreenValues {
public:
    explicit SyncedSettingsScreenValues(std::shared_ptr<WexCore::SyncedPreferences> preferences)
        : preferences_(std::move(preferences)) {}
    bool boolValue(const std::string& name) const override {
        const Accessor accessor = find(name);
        return accessor != nullptr && (preferences_.get()->*accessor)().wrappedValue();
    }
    void setBoolValue(const std::string& name, bool value) override {
        if (const Accessor accessor = find(name)) (preferences_.get()->*accessor)().setWrappedValue(value);
    }

private:
    std::shared_ptr<WexCore::SyncedPreferences> preferences_;
};

} // namespace

std::shared_ptr<SettingsScreenValues> makeSyncedSettingsScreenValues(std::shared_ptr<WexCore::SyncedPreferences> preferences) {
    return std::make_shared<SyncedSettingsScreenValues>(std::move(preferences));
}

} // namespace WexUI
