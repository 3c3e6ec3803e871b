#pragma once

// A known device's own settings: the favourite and pinned marks the device
// registry keeps, and whether the battery-alert storage holds an enabled
// alert for it. Not stored itself: read anew from the registry and the
// storage of the preferences each time.
//
//   auto current = WexCore::settings(description, *preferences);
//   WexCore::modifySettings(description, [](DeviceSettings& s) { s.isPinned = true; }, *prefs);

#include <cstddef>
#include <functional>

namespace WexFoundation {
struct DeviceDescription;
}

namespace WexCore {

class SyncedPreferences;

struct DeviceSettings {
    bool isFavorite = false;
    bool isPinned = false;
    bool hasConfiguredBatteryAlerts = false;

    friend bool operator==(const DeviceSettings&, const DeviceSettings&) = default;
};

// The device's settings as the preferences' registry and battery-alert storage hold them now.
DeviceSettings settings(const WexFoundation::DeviceDescription& device, SyncedPreferences& prefs);
// Makes the registry's favourite and pin marks what `value` says: the
// device becomes the favourite (replacing another) or stops being it, and is
// pinned or unpinned, each only where it differs. hasConfiguredBatteryAlerts
// only follows the battery-alert storage: a write of it stores nothing.
void setSettings(const WexFoundation::DeviceDescription& device, const DeviceSettings& value, SyncedPreferences& prefs);
// Reads, lets `change` edit, writes back as setSettings().
void modifySettings(const WexFoundation::DeviceDescription& device, const std::function<void(DeviceSettings&)>& change,
                    SyncedPreferences& prefs);

} // namespace WexCore

template <>
struct std::hash<WexCore::DeviceSettings> {
    std::size_t operator()(const WexCore::DeviceSettings& settings) const noexcept {
        return (static_cast<std::size_t>(settings.isFavorite) << 2) | (static_cast<std::size_t>(settings.isPinned) << 1) |
               static_cast<std::size_t>(settings.hasConfiguredBatteryAlerts);
    }
};
