#pragma once

// The one typed object through which a process reads, writes and observes
// the user's preferences. Each preference is a property backed by one
// settings key of the composite settings store; the key's scopes decide
// where it lives (the app-group suite all processes share, the process's
// standard defaults, the iCloud stand-in), the property's default what it is
// when nothing is stored.
//
// ACCESSORS: every preference P returns its wrapper:
//   prefs->P().wrappedValue()          read (the tracker's value; never the store)
//   prefs->P().setWrappedValue(v)      write (an equal value writes nothing)
//   prefs->P().modify(f)               in-place change through the store's
//                                      locked read-modify-write (two processes
//                                      changing one map keep both changes)
//   prefs->P().read(f)                 read in place, without a copy
//   prefs->P().projectedValue()        $P, the change tracker itself
// The Host Swap keys (pairedMultiHostKeys and the private shared-key row)
// keep their values in the keychain; their settings keys hold only a change
// counter (KeychainBackedPreference.hpp).
//
// CONSTRUCTION (make()) follows the table's order: every wrapper registers
// its key and starts with the stored value or its default (nothing is
// written); then the battery-alert storage, the 31 registered defaults of
// the app-group suite, and the input-lock watch.
//
// THREADS: see SettingsKeyBacked. The input-lock watch delivers on the main
// queue, on the injectable clock's time.
//
//   auto prefs = SyncedPreferences::make({.store = store, .deviceDescriptions = registry});
//   registry->setDeviceDataOwner(prefs->deviceDataOwner());
//   if (prefs->isStatsCollectionEnabled().wrappedValue()) ...

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorageDataSource.hpp"
#include "WexCore/HostSwap/HostSwapDestinationStore.hpp"
#include "WexCore/HostSwap/HostSwapEncryptionProvider.hpp"
#include "WexCore/HostSwap/HostSwapPairedKeys.hpp"
#include "WexCore/HostSwap/HostSwapTransportType.hpp"
#include "WexCore/Preferences/ActionHUDTriggerEvent.hpp"
#include "WexCore/Preferences/BatteryAlertConfigurationsPreference.hpp"
#include "WexCore/Preferences/DashboardStatusItemBehavior.hpp"
#include "WexCore/Preferences/DeviceAffinityManager.hpp"
#include "WexCore/Preferences/DashboardStatusItemIconStyle.hpp"
#include "WexCore/Preferences/KeyboardShortcut.hpp"
#include "WexCore/Preferences/KeyboardShortcutsManager.hpp"
#include "WexCore/Preferences/KeychainBackedPreference.hpp"
#include "WexCore/Preferences/NowPlayingHUDStyle.hpp"
#include "WexCore/Preferences/NowPlayingSkipInterval.hpp"
#include "WexCore/Preferences/PlatterPosition.hpp"
#include "feedback-core/PreferencesDump.hpp"
#include "WexCore/Preferences/ProxCardAppearance.hpp"

#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Device/AudioDeviceDescriptor.hpp"
#include "WexFoundation/Device/AudioDeviceDescriptorReconciliationResult.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Settings/LenientRecordCollection.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace platform::defaults {
class Defaults;
}
namespace platform::keychain {
class Store;
}
namespace WexFoundation {
class BatteryAlertsMigrationTargetResolver;
}

namespace WexCore {

class SyncedPreferences : public ModernBatteryAlertsStorageDataSource,
                          public HostSwapEncryptionProvider,
                          public DeviceAffinityDataSource,
                          public std::enable_shared_from_this<SyncedPreferences> {
public:
    template <class T>
    using Property = WexFoundation::SettingsKeyBacked<T>;
    using ShortcutList = WexFoundation::LenientRecordList<KeyboardShortcut>;

    struct Options {
        // Required: the settings store every preference is made with.
        std::shared_ptr<WexFoundation::CompositeKeyValueStore> store{};
        // The app-group suite's scope (tests name a suite of their own).
        std::optional<WexFoundation::SettingsScope> appGroupScope{};
        // Where the registered defaults go; default: the app-group suite.
        platform::defaults::Defaults* groupDefaults = nullptr;
        // Required: the device registry.
        std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptions{};
        // Default: the registry (deviceDescriptions) as resolver.
        std::shared_ptr<WexFoundation::BatteryAlertsMigrationTargetResolver> targetResolver{};
        // The Host Swap destinations; default: a store over the app-group suite (groupDefaults).
        std::shared_ptr<HostSwapDestinationStore> handoffDestinationStore{};
        // Default: platform::keychain::defaultStore().
        std::shared_ptr<platform::keychain::Store> keychain{};
        // The cross-process lock of the Host Swap keys; default <state>/HostSwapKeys.lock.
        std::filesystem::path secretsLockPath{};
        // The input-lock watch's clock; default the steady clock.
        const platform::dispatch::Clock* clock = nullptr;
        // Holds "WMDisableHeadsetCollectionForNonHeadsetDevices"; default Defaults::standard().
        platform::defaults::Defaults* standardDefaults = nullptr;
        // The affinity manager's collaborators; its registry defaults to deviceDescriptions.
        DeviceAffinityManager::Options affinity{};
        // Which program this is (the migrations act only in the helper and
        // the settings application); default ProcessRoles::current().
        std::optional<WexFoundation::ProcessRoles> roles{};
        // Whether the system HUD can be hidden, for the HUD migration; default
        // WCHostCapabilities::systemHUDCanBeDisabled() of the platform level.
        std::function<bool()> supportsDisableSystemHUD{};
        // The migrations' cross-process lock; default <state>/PreferenceMigrations.lock.
        std::filesystem::path migrationsLockPath{};
    };

    // Throws std::invalid_argument naming a missing required option.
    static std::shared_ptr<SyncedPreferences> make(Options options);
    ~SyncedPreferences() override;
    static constexpr double defaultNowPlayingHUDHangTime = 3.0;
    // Both ends included; the preference itself does not clamp.
    struct ClosedRange {
        double lowerBound;
        double upperBound;
        bool contains(double value) const { return lowerBound <= value && value <= upperBound; }
    };
    static constexpr ClosedRange nowPlayingHUDHangTimeRange{2.0, 30.0};

    // ---- The preferences, in the order of WexCore/Preferences/SettingsTable.txt ----
    // Each is written from its row: `Property<T>& accessor() const`.
#include "WexCore/Preferences/SyncedPreferencesAccessors.inc"
    // The paired keys' stored texts (HostSwapPairedKey::storedText()) are
    // pairedMultiHostKeysStorage(); read them as records through
    // pairedMultiHostKeys().
    // Row 18, the battery-alert list: batteryAlertConfigurations() and its
    // setter and in-place change are the data-source members below.
    std::shared_ptr<WexFoundation::TracksChanges<StoredBatteryAlertConfigurations>> batteryAlertConfigurationsTracker() const;

    // ---- Other members ----
    // The Host Swap keys (HostSwapEncryptionProvider). The shared key is
    // made only by ensureSharedMultiHostKey(): nothing while the first iCloud
    // synchronisation is pending; a new key (also in place of a stored one
    // that is no 32-byte key) is 32 random bytes as 43 characters of unpadded
    // Base64url, made under a cross-process lock.
    std::optional<std::string> sharedMultiHostKey() override;
    std::optional<std::string> ensureSharedMultiHostKey() override;
    std::vector<HostSwapPairedKey> pairedMultiHostKeys() const override;
    std::shared_ptr<const HostSwapOpeningKey> pairedOpeningKey(platform::crypto::ByteView keyID) const override;
    void modifyPairedMultiHostKeys(const std::function<bool(std::vector<HostSwapPairedKey>&)>& change) override;
    // Forgets the device's affinity data, registry entry, battery-alert
    // configuration and Host Swap destinations.
    void permanentlyDelete(const WexFoundation::DeviceDescription& device);
    // Forgets every stored description, connection count and last-seen date;
    // host-specific identifiers, battery alerts and Host Swap destinations stay.
    void removeAllDevices();
    // Forgets the affinity data and stored description of every stored device
    // the registry counts as ignored; the ignored list itself stays.
    void deleteDescriptionsForAllIgnoredDevices();
    // False, with a debug line naming the reason, when stats collection is
    // off, the device is ignored (itself or by an alternate identifier), has
    // no description, or is no headset while
    // "WMDisableHeadsetCollectionForNonHeadsetDevices" is on (read each call).
    bool isDeviceEligibleForStats(const std::string& id) const;
    // Empties pairedMultiHostKeys; this computer's shared key stays.
    void unpairAllHostSwapPeers();
    // The registry's ignored-device list, in its order; writing replaces it.
    std::vector<std::string> statsCollectionDisabledDeviceIdentifiers() const;
    void setStatsCollectionDisabledDeviceIdentifiers(std::vector<std::string> identifiers);
    // The combinations of "ShowProxCard", "ShowNowPlayingHUD" and
    // "ToggleAudioInputLock": the first stored record of the action, when it
    // is configured. Writing hands a copy of the built-in record, configured
    // when a combination is given, to the keyboard-shortcuts manager's
    // addOrUpdate() (the record stays, unconfigured, for none).
    std::optional<KeyCombination> manualProxCardShortcut() const;
    void setManualProxCardShortcut(const std::optional<KeyCombination>& shortcut);
    std::optional<KeyCombination> nowPlayingHUDShortcut() const;
    void setNowPlayingHUDShortcut(const std::optional<KeyCombination>& shortcut);
    std::optional<KeyCombination> audioInputLockShortcut() const;
    void setAudioInputLockShortcut(const std::optional<KeyCombination>& shortcut);
    // The configurable events (allCases()) not in disabledActionHUDTriggerEvents.
    // Writing stores the configurable events left out, in allCases() order,
    // so an equal set writes the same list and other processes see no change.
    std::set<ActionHUDTriggerEvent> enabledActionHUDTriggerEvents() const;
    void setEnabledActionHUDTriggerEvents(const std::set<ActionHUDTriggerEvent>& events);
    // One event on the main queue at subscription, then one for each
    // distinct change of the skip interval, lock-screen details, artwork
    // effects or the now-playing deny list.
    WexFoundation::Publisher<std::monostate> nowPlayingWidgetSettingsChanged() const;
    // Appends the identifier to presentedOnboardingFlows unless it is there.
    void registerPresentedOnboardingFlow(const std::string& identifier);

    // ---- Migrations: each runs once per app-group suite, in the helper or
    // the settings application only, under a file lock of their own (two
    // processes starting together do not both migrate). Done flags and
    // markers are plain Booleans of the app-group suite, outside the
    // settings store. ----
    // The two older menu-bar Booleans become the icon style and the click
    // behaviour; the done flag is set after both writes, so an interruption
    // migrates again on the next start.
    void migrateToNewMenuBarIconSettingsIfNeeded();
    // Where the system HUD cannot be hidden (supportsDisableSystemHUD()
    // false): switches hiding off and disables the volume and brightness
    // action-HUD events, with markers for those added for a user who had
    // hiding on.
    void migrateHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystemIfNeeded();
    bool volumeHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem() const;
    void setVolumeHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem(bool value);
    bool brightnessHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem() const;
    void setBrightnessHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem(bool value);
    // Registers the audio devices with the registry (asking once for the
    // reconciliation of legacy descriptors, with a complete, non-empty
    // snapshot) and moves the input-locked device identifiers that the
    // registry reports replaced.
    WexFoundation::AudioDeviceDescriptorReconciliationResult registerAudioDeviceDescriptors(
        const std::vector<WexFoundation::AudioDeviceDescriptor>& descriptors, bool isCompleteSnapshot,
        bool reconcileLegacyDescriptorsIfNeeded);

    const std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager>& deviceDescriptions() const {
        return deviceDescriptionsManager_;
    }
    // What the registry forgets through these preferences when it deletes
    // ignored devices for good (the registry's setDeviceDataOwner(); it holds
    // this weakly, and it reaches the preferences weakly).
    const std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager::DeviceDataOwner>& deviceDataOwner() const {
        return deviceDataOwner_;
    }
    const std::shared_ptr<ModernBatteryAlertsStorage>& batteryAlerts() const { return batteryAlertsStorage_; }
    // The device affinity, over this object's "lsd", "cc3" and "hsi" maps.
    DeviceAffinityManager& deviceAffinity() const { return *deviceAffinity_; }
    const std::shared_ptr<HostSwapDestinationStore>& handoffDestinationStore() const { return handoffDestinationStore_; }
    // Subsystem "<prefix>.WexCore.Preferences", category "SyncedPreferences (<executable>)".
    const platform::log::Logger& osLogger() const;

    // ---- DeviceAffinityDataSource ----
    LastSeenDates lastSeenDates() const override { return lastSeenDatePerDevice().wrappedValue(); }
    ConnectionCounts connectionCounts() const override { return connectionCountsPerDeviceID().wrappedValue(); }
    HostSpecificIDs hostSpecificIDs() const override { return hostSpecificPeripheralIDs().wrappedValue(); }
    void modifyLastSeenDates(const std::function<void(LastSeenDates&)>& change) override {
        lastSeenDatePerDevice().modify(change);
    }
    void modifyConnectionCounts(const std::function<void(ConnectionCounts&)>& change) override {
        connectionCountsPerDeviceID().modify(change);
    }
    void modifyHostSpecificIDs(const std::function<void(HostSpecificIDs&)>& change) override {
        hostSpecificPeripheralIDs().modify(change);
    }

    // ---- ModernBatteryAlertsStorageDataSource ----
    Configurations batteryAlertConfigurations() const override;
    void setBatteryAlertConfigurations(const Configurations& configurations) override;
    void modifyBatteryAlertConfigurations(const Edit& edit) override;
    WexBase::Cancellable observeBatteryAlertConfigurations(std::function<void()> handler) override;
    // Calls the callback after each later change of the list (none at
    // registration), until the token ends.
    WexBase::Cancellable storageObserveBatteryAlertsProperty(std::function<void()> callback) {
        return observeBatteryAlertConfigurations(std::move(callback));
    }

    // What a feedback report holds of the preferences: the iCloud stand-in,
    // the app-group suite and the helper's own defaults, each without the
    // Host Swap keys ("sharedMultiHostKey", "pairedMultiHostKeys"); a domain
    // that cannot be read gives empty data. Reads no keychain item. Never
    // signed in to a cloud account here, so isUsingCloud is false.
    TellkitCore::PreferencesDump getDump() const;

    // One row of the table as the store sees it: for tests and dumps.
    struct Row {
        std::string property;
        WexFoundation::SettingsKey key;
        std::vector<WexFoundation::SettingsScope> scopes;
        // The stored form of the current value (nothing: no value stored).
        std::function<std::optional<WexFoundation::Value>()> storedForm;
    };
    std::vector<Row> rows() const;
    // The 31 entries registered in the app-group suite's registration domain.
    static WexFoundation::Value::Dictionary registeredDefaults();

protected:
    // The keychain's last read of the shared key, the same object while it is unchanged.
    std::shared_ptr<const std::optional<std::string>> sharedMultiHostKeySnapshot() override;

private:
    explicit SyncedPreferences(Options options);
    void makeRows();
    // Makes every preference of the table, in its order (written from the table).
    void makeProperties(const SecretEnvironment& secrets);
    platform::defaults::Defaults& groupDefaults() const;
    // Runs the migration step under the migrations' file lock; nothing when
    // the lock cannot be had (logged; tried again at the next call).
    void underMigrationsLock(const char* name, const std::function<void()>& migrate);
    void startInputLockWatch();
    void inputLockValue(bool value);
    void inputLockSettled(bool value);
    void stopInputLockWatch();
    std::optional<KeyCombination> shortcut(const KeyboardShortcut& builtIn) const;
    void setShortcut(const KeyboardShortcut& builtIn, const std::optional<KeyCombination>& combination);

    Options options_;
    WexFoundation::ProcessRoles roles_;
    std::shared_ptr<WexFoundation::CompositeKeyValueStore> store_;
    const WexFoundation::DiskLog& logger_;
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptionsManager_;
    std::shared_ptr<ModernBatteryAlertsStorage> batteryAlertsStorage_;
    std::shared_ptr<HostSwapDestinationStore> handoffDestinationStore_;
    std::shared_ptr<DeviceAffinityManager> deviceAffinity_;
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager::DeviceDataOwner> deviceDataOwner_;
    platform::dispatch::Clock clock_;
    // The three scope lists of the table: app group, iCloud then app group, standard defaults.
    std::vector<WexFoundation::SettingsScope> groupScopes_;
    std::vector<WexFoundation::SettingsScope> cloudGroupScopes_;
    std::vector<WexFoundation::SettingsScope> standardScopes_;

    // The preferences' members and their private accessors, written from the table.
#include "WexCore/Preferences/SyncedPreferencesMembers.inc"
    // The paired keys parsed from the keychain's last read of them.
    std::shared_ptr<const HostSwapPairedKeys> pairedKeys() const;
    mutable WexBase::UnfairLock pairedKeysLock_;
    mutable std::shared_ptr<const HostSwapPairedKeys> pairedKeys_ WEX_GUARDED_BY(pairedKeysLock_);

    // The input-lock watch (main queue and clock timer).
    struct InputLockWatch {
        bool active = false;
        std::optional<bool> lastValue;
        std::optional<platform::dispatch::Clock::TimerId> timer;
        WexBase::Cancellable observer;
    };
    mutable WexBase::UnfairLock inputLockLock_;
    InputLockWatch inputLock_ WEX_GUARDED_BY(inputLockLock_);

    // Made at the first shortcut write, over keyboardShortcuts (the same
    // stored list the shared manager keeps in the process's preferences).
    WexBase::UnfairLock shortcutsManagerLock_;
    std::unique_ptr<KeyboardShortcutsManager> shortcutsManager_ WEX_GUARDED_BY(shortcutsManagerLock_);
};

} // namespace WexCore
