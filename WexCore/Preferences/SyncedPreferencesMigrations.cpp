// The one-time preference migrations and the audio-device registration of
// SyncedPreferences.

#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexCore/Host/WCHostCapabilities.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/FileLock.hpp"

#include <algorithm>
#include <exception>

namespace WexCore {

namespace {

// Stored names of the one-time flags and the two markers. Renaming a flag key makes its migration
// run again for users who already had it, because the old flag is no longer found and an unset
// flag reads as false.
constexpr const char* menuBarMigratedKey = "migratedToNewMenuBarIconSettings";
constexpr const char* hudMigratedKey = "migratedHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystem";
constexpr const char* volumeMarkerKey = "volumeHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem";
constexpr const char* brightnessMarkerKey = "brightnessHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem";
constexpr const char* legacyAudioReconciledKey = "hasReconciledLegacyAudioDeviceDescriptors";
constexpr const char* hudLinePrefix = "[HIDE NATIVE SYSTEM HUD]";

bool contains(const std::vector<ActionHUDTriggerEvent>& events, ActionHUDTriggerEvent event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

// "[volume, brightness]": the raw values in order.
std::string listText(const std::vector<ActionHUDTriggerEvent>& events) {
    // The separator goes before each element except the first, so an empty list gives "[]" and a
    // single event gives no comma.
    std::string text = "[";
    for (std::size_t index = 0; index < events.size(); ++index) {
        if (index > 0) text += ", ";
        text += ActionHUDTriggerEvents::description(events[index]);
    }
    return text + "]";
}

// Keeps an absent identifier apart from an empty one in the log line.
std::string uidText(const std::optional<std::string>& uid) { return uid ? *uid : "<nil>"; }

} // namespace

// An instance supplied in the options takes the place of the shared group defaults for the flags
// and markers handled here.
platform::defaults::Defaults& SyncedPreferences::groupDefaults() const {
    return options_.groupDefaults ? *options_.groupDefaults : WexFoundation::wexloGroupDefaults();
}

// Runs a migration while holding an exclusive file lock. The lock is a local, so it lasts until
// migrate has returned. The callback must read its flag itself, inside the lock, since nothing
// here knows whether the work has been done.
void SyncedPreferences::underMigrationsLock(const char* name, const std::function<void()>& migrate) {
    const auto path = options_.migrationsLockPath.empty() ? platform::paths::stateDirectory() / "PreferenceMigrations.lock"
                                                          : options_.migrationsLockPath;
    // The parent directory is ensured first because the lock file is placed in it.
    try {
        (void)platform::paths::ensureDirectory(path.parent_path());
        // Both the helper and the settings app may migrate. The exclusive lock stops the two from
        // finding the flag unset at the same moment and doing the work side by side.
        const auto lock = platform::posix::FileLock::acquire(path, platform::posix::LockMode::exclusive);
        migrate();
    } catch (const std::exception& error) {
        // Without the lock nothing is migrated; its flag stays unset, so the next call tries again.
        logger_.errorLog(std::string(name) + ": no migration lock: " + error.what());
    }
}

// Derives the icon style and the click behavior from the two older on/off settings. With the item
// enabled and click-to-connect off, for example, the results are app and showDeviceList.
void SyncedPreferences::migrateToNewMenuBarIconSettingsIfNeeded() {
    if (!roles_.wexloHelper && !roles_.wexloSettingsApp) return;
    underMigrationsLock("migrateToNewMenuBarIconSettingsIfNeeded()", [this] {
        auto& group = groupDefaults();
        // Read after the lock is taken: a process that waited while another one migrated sees the
        // flag set here and leaves the settings alone.
        if (group.boolForKey(menuBarMigratedKey).value_or(false)) return;
        osLogger().debug("migrateToNewMenuBarIconSettingsIfNeeded()");
        dashboardStatusItemIconStyle().setWrappedValue(isStatusBarItemEnabled().wrappedValue()
                                                           ? DashboardStatusItemIconStyle::app
                                                           : DashboardStatusItemIconStyle::noIcon);
        dashboardStatusItemBehavior().setWrappedValue(isClickMenuBarToConnectEnabled().wrappedValue()
                                                          ? DashboardStatusItemBehavior::connectToFavoriteHeadset
                                                          : DashboardStatusItemBehavior::showDeviceList);
        // Only now: both writes above give the same result when run again.
        group.setValue(WexFoundation::Value(true), menuBarMigratedKey);
    });
}

// Moves a user off native HUD hiding on a system that can't do it, in two stages: first a user who
// had hiding on gets the volume and brightness triggers disabled, with markers and with hiding
// switched off, then the default policy adds whichever trigger is still missing from the disabled
// list.
void SyncedPreferences::migrateHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystemIfNeeded() {
    if (!roles_.wexloHelper && !roles_.wexloSettingsApp) return;
    // A check supplied in the options decides instead of the current system version.
    const bool supported = options_.supportsDisableSystemHUD
                               ? options_.supportsDisableSystemHUD()
                               : WCHostCapabilities::systemHUDCanBeDisabled(LodoFoundation::SoftwareVersion::currentOS());
    // Returns without setting the flag, so a later run on an unsupported system can still migrate.
    if (supported) return;
    underMigrationsLock("migrateHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystemIfNeeded()", [this] {
        auto& group = groupDefaults();
        if (group.boolForKey(hudMigratedKey).value_or(false)) return;
        const auto line = [this](const std::string& text) { logger_.log(hudLinePrefix + text); };
        if (isHideNativeVolumeHUDEnabled().wrappedValue()) {
            line(" Disable native system HUD migration required: user had setting enabled and current system doesn't "
                 "support the feature");
            bool volumeAdded = false;
            bool brightnessAdded = false;
            // Decided on the list as stored now, under the store's lock.
            disabledActionHUDTriggerEvents().modify([&](std::vector<ActionHUDTriggerEvent>& disabled) {
                // Reset on entry so that the two results describe this pass over the list alone,
                // even if the callback were run more than once.
                volumeAdded = brightnessAdded = false;
                // The additions go into a copy, which lets the comparison below tell whether
                // anything changed. A stored [volume] becomes [volume, brightness] with only
                // brightnessAdded true, so only the brightness marker is written afterwards.
                auto changed = disabled;
                if (!contains(changed, ActionHUDTriggerEvent::volume)) {
                    line(" Disabling Wexlo volume HUD trigger");
                    changed.push_back(ActionHUDTriggerEvent::volume);
                    volumeAdded = true;
                }
                if (!contains(changed, ActionHUDTriggerEvent::brightness)) {
                    line(" Disabling Wexlo brightness HUD trigger");
                    changed.push_back(ActionHUDTriggerEvent::brightness);
                    brightnessAdded = true;
                }
                // Both events were already disabled, so the stored list is left untouched and
                // neither marker is set.
                if (changed == disabled) return;
                line(" Writing disabledActionHUDTriggerEvents preference back: " + listText(changed));
                disabled = std::move(changed);
            });
            // Markers only for the events added here for a user who had
            // hiding on; the default policy below adds them without markers.
            if (volumeAdded) group.setValue(WexFoundation::Value(true), volumeMarkerKey);
            if (brightnessAdded) group.setValue(WexFoundation::Value(true), brightnessMarkerKey);
            // This setting is what leads into the branch, and it is cleared after the list and the
            // markers are written. A run that ends before this point finds it still on and the
            // flag still unset, and enters the branch again.
            isHideNativeVolumeHUDEnabled().setWrappedValue(false);
            line(" Finished migration");
        }
        // Set whether or not hiding was on. Later calls stop at the flag check, so a user who
        // turns a trigger back on after this does not have it disabled again.
        group.setValue(WexFoundation::Value(true), hudMigratedKey);
        // Read afresh, because the branch above may have just changed the list. After that branch
        // both events are normally present and the method ends here; the policy below serves users
        // who had hiding off.
        const auto disabled = disabledActionHUDTriggerEvents().wrappedValue();
        if (contains(disabled, ActionHUDTriggerEvent::volume) && contains(disabled, ActionHUDTriggerEvent::brightness)) {
            return;
        }
        line(" Applying default policy of disabling Wexlo volume and brightness HUDs on system that doesn't support "
             "hiding the native macOS HUD");
        for (const auto event : {ActionHUDTriggerEvent::volume, ActionHUDTriggerEvent::brightness}) {
            // Each event is checked against the list as stored at that moment, which avoids
            // duplicates: [brightness] becomes [brightness, volume].
            disabledActionHUDTriggerEvents().modify([event](std::vector<ActionHUDTriggerEvent>& stored) {
                if (!contains(stored, event)) stored.push_back(event);
            });
        }
    });
}

bool SyncedPreferences::volumeHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem() const {
    // A marker that was never written reads as false, the same as one explicitly set to false.
    return groupDefaults().boolForKey(volumeMarkerKey).value_or(false);
}

void SyncedPreferences::setVolumeHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem(bool value) {
    groupDefaults().setValue(WexFoundation::Value(value), volumeMarkerKey);
}

bool SyncedPreferences::brightnessHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem() const {
    return groupDefaults().boolForKey(brightnessMarkerKey).value_or(false);
}

void SyncedPreferences::setBrightnessHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem(bool value) {
    groupDefaults().setValue(WexFoundation::Value(value), brightnessMarkerKey);
}

// Hands the descriptors to the storage manager, then uses its result to carry the primary and
// secondary input-locked identifiers over to their replacements, and returns that same result to
// the caller.
WexFoundation::AudioDeviceDescriptorReconciliationResult SyncedPreferences::registerAudioDeviceDescriptors(
    const std::vector<WexFoundation::AudioDeviceDescriptor>& descriptors, bool isCompleteSnapshot,
    bool reconcileLegacyDescriptorsIfNeeded) {
    auto& group = groupDefaults();
    // Reconciling happens only on a complete, non-empty snapshot, when the caller asks for it and
    // it has not been done before. An empty snapshot therefore does not use up the one-time pass.
    const bool reconcile = isCompleteSnapshot && reconcileLegacyDescriptorsIfNeeded &&
                           !group.boolForKey(legacyAudioReconciledKey).value_or(false) && !descriptors.empty();
    auto result = deviceDescriptionsManager_->addOrUpdateAudioDevices(descriptors, isCompleteSnapshot, reconcile);
    // Each identifier moves on the value as stored now, under the store's lock.
    const auto migrate = [&](Property<std::optional<std::string>>& property, const char* which) {
        property.modify([&](std::optional<std::string>& stored) {
            auto replaced = result.replacingCoreAudioUIDIfNeeded(stored);
            // An identifier that needs no replacement, or an absent one that stays absent, causes
            // neither a log line nor an assignment.
            if (replaced == stored) return;
            logger_.log(std::string("Migrating ") + which + " input-locked audio device UID from " + uidText(stored) +
                        " to " + uidText(replaced));
            stored = std::move(replaced);
        });
    };
    migrate(inputLockedAudioDeviceUID(), "primary");
    migrate(secondaryInputLockedAudioDeviceUID(), "secondary");
    // Set after both identifiers have been moved. If an earlier step throws, the flag stays unset
    // and the next suitable snapshot reconciles again.
    if (reconcile) group.setValue(WexFoundation::Value(true), legacyAudioReconciledKey);
    return result;
}

} // namespace WexCore
