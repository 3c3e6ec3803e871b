/*
 * Gathers a device's favorite, pinned and battery-alert state into one value and writes changes
 * back to the registry in the synced preferences. Nothing is cached: each read and each comparison
 * before a write asks the registry again.
 */
#include "WexCore/DeviceSettings/DeviceSettings.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include <algorithm>

namespace WexCore {

namespace {

// Entries that are all switched off do not count; one enabled low-battery or charged alert is
// enough.
bool hasEnabledAlert(const WexFoundation::ModernBatteryAlertConfiguration& configuration) {
    const auto anyEnabled = [](const auto& alerts) {
        return std::any_of(alerts.begin(), alerts.end(), [](const auto& entry) { return entry.second.isEnabled(); });
    };
    return anyEnabled(configuration.lowBatteryAlerts()) || anyEnabled(configuration.chargedAlerts());
}

} // namespace

DeviceSettings settings(const WexFoundation::DeviceDescription& device, SyncedPreferences& prefs) {
    const auto& registry = prefs.deviceDescriptions();
    const auto configuration = prefs.batteryAlerts()->existingConfiguration(WexFoundation::batteryAlertTarget(device, *registry));
    return DeviceSettings{.isFavorite = registry->isFavorite(device.id, device.address),
                          .isPinned = registry->isPinnedDevice(device.id, device.address),
                          .hasConfiguredBatteryAlerts = configuration && hasEnabledAlert(*configuration)};
}

void setSettings(const WexFoundation::DeviceDescription& device, const DeviceSettings& value, SyncedPreferences& prefs) {
    const auto& registry = prefs.deviceDescriptions();
    // The comparison also protects other devices: clearing takes no device, so it must run only
    // when this one is the favorite. If A is the favorite and B is saved with false, nothing is
    // written.
    if (registry->isFavorite(device.id, device.address) != value.isFavorite)
        registry->setFavoriteDevice(value.isFavorite ? std::optional(device) : std::nullopt);
    if (registry->isPinnedDevice(device.id, device.address) != value.isPinned)
        registry->setDevicePinned(value.isPinned, device.id, device.address);
    // hasConfiguredBatteryAlerts is a reading of the battery-alert storage:
    // it is changed there, never through these settings.
}

void modifySettings(const WexFoundation::DeviceDescription& device, const std::function<void(DeviceSettings&)>& change,
                    SyncedPreferences& prefs) {
    // The callback edits a copy, and only differences from the registry are stored afterwards.
    auto value = settings(device, prefs);
    change(value);
    setSettings(device, value, prefs);
}

} // namespace WexCore
