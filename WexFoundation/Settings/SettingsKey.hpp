#pragma once

// The name of one setting: the raw name under which every scope stores its
// value, and whether the store signs the value (a secure key).
//
// Two keys are equal, and hash alike, when their raw names are equal,
// whatever their secure flags. A key made from bare text is not secure;
// SettingsKey::isSecureName() tells whether the key table declares a name
// secure, which the store uses so that an unsigned twin of a secure key
// never reads or writes it unsigned.
//
//   const SettingsKey key = "hasSaidGoodbye";            // secure false
//   SettingsKey::scriptingEnabled.secure                  // true
//   SettingsKey::connectionCounts.rawValue                // "cc3"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace WexFoundation {

struct SettingsKey {
    std::string rawValue;
    bool secure = false;

    // The only way to make a secure key.
    SettingsKey(std::string rawValue, bool secure) : rawValue(std::move(rawValue)), secure(secure) {}
    // init(rawValue:) and the literal form: not secure.
    SettingsKey(std::string rawValue) : rawValue(std::move(rawValue)) {}
    SettingsKey(const char* rawValue) : rawValue(rawValue) {}

    const std::string& id() const { return rawValue; }

    // The record's plain text: SettingsKey(rawValue: "name", secure: false).
    std::string description() const;

    // Whether the key table holds a secure key of this raw name.
    static bool isSecureName(const std::string& rawValue);

    // The key table: every persisted setting of the system, by the raw name
    // it is stored under (written verbatim, never derived from the constant).
    // Registered by the device registry, in its order of registration.
    static const SettingsKey customDeviceNames; // "cd"
    static const SettingsKey devices; // "d"
    static const SettingsKey deviceIdentifiersByAddress; // "adia"
    static const SettingsKey ignoredDeviceIdentifiers;
    static const SettingsKey pinnedDeviceIdentifiers; // "pdi"
    static const SettingsKey favoriteDevice; // "fd"
    static const SettingsKey favoriteDeviceAddress; // "fda"
    static const SettingsKey customSFSymbolConfigurationByDeviceID; // "csfs"
    static const SettingsKey audioDeviceDescriptors;
    static const SettingsKey pendingAudioDeviceDescriptorReconciliationIDs;
    static const SettingsKey knownChargingCaseIDByDeviceID;
    static const SettingsKey deviceIDByKnownChargingCaseID;

    // Registered by the telemetry manager, in its order of registration.
    static const SettingsKey telemetryPrivacyClass; // "tpc"
    static const SettingsKey anonymousUserID; // "auid"
    static const SettingsKey anonymousSessionID; // "asid"
    static const SettingsKey telemetrySubmittedCurrentDeviceSetOnce; // "tsdo"

    // Registered by the synced preferences.
    static const SettingsKey hasCompletedOrvaneOnboarding;
    static const SettingsKey hasSaidGoodbye;
    static const SettingsKey isProximitySuppressedWhenDNDEnabled; // "proximityUISuppressedWhenDNDEnabled"
    static const SettingsKey isProximitySuppressedWhenLocked; // "proximityUISuppressedWhenLocked"
    static const SettingsKey isProximityAutoCloseEnabled; // "proximityUIAutoCloseEnabled"
    static const SettingsKey isDistanceFilterEnabled; // "distanceFilterEnabledEnabled"
    static const SettingsKey isDismissPlatterWhenPlaybackStartsEnabled; // "dismissPlatterWhenPlaybackStartsEnabled"
    static const SettingsKey isMiniPlatterEnabled; // "enableModernPlatter"
    static const SettingsKey isLiquidGlassEnabled; // "enableLiquidGlass"
    static const SettingsKey isCameraHousingActionHUDEnabled;
    static const SettingsKey platterPosition; // "preferredPlatterPosition"
    static const SettingsKey reduceMotion;
    static const SettingsKey disableTranslucency;
    static const SettingsKey isAutomaticallyCheckForUpdatesEnabled;
    static const SettingsKey isAutomaticallyDownloadUpdatesEnabled;
    static const SettingsKey keyboardShortcuts; // "keyboardShortcuts2"
    static const SettingsKey hideNativeVolumeHUD;
    static const SettingsKey preferredProxCardAppearance;
    static const SettingsKey isLowPowerProximityEnabled;
    static const SettingsKey isCheckingForFirmwareUpdatesEnabled;
    static const SettingsKey mobileDevicesEnabled;
    static const SettingsKey statsEnabled;
    static const SettingsKey isHelperAppEnabled;
    static const SettingsKey isMultiHostEnabled;
    static const SettingsKey isIncreasedFontSizeEnabled;
    static const SettingsKey allowSingleBudProxCardTrigger;
    static const SettingsKey hostSpecificPeripheralIDs; // "hsi"
    static const SettingsKey presentedOnboardingFlows;
    static const SettingsKey modernWidgetLaunched;
    static const SettingsKey dashboardStatusItemIconStyle; // "mainMenuBarIconStyle"
    static const SettingsKey dashboardStatusItemBehavior; // "mainMenuBarIconBehavior"
    static const SettingsKey dashboardStatusItemVisibilityRequestRejected;
    static const SettingsKey dashboardBatteryIndicatorShowPercentage;
    static const SettingsKey dashboardBatteryIndicatorModernStyle;
    static const SettingsKey dashboardBatteryIndicatorEnableColors;
    static const SettingsKey disabledActionHUDTriggerEvents;
    static const SettingsKey helperShouldShowDashboardOnLaunchForOnboarding;
    static const SettingsKey inputLockedAudioDeviceUID;
    static const SettingsKey secondaryInputLockedAudioDeviceUID;
    static const SettingsKey audioDeviceInputLockEnabled;
    static const SettingsKey userHasEnabledAudioDeviceInputLockAtLeastOnce;
    // "scriptingEnabled": a Boolean in the app-group scope, default false;
    // the one secure key of the table.
    static const SettingsKey scriptingEnabled;
    static const SettingsKey hostSwapTransportType;
    static const SettingsKey isProxCardTriggerEnabledForStandaloneChargingCase;
    static const SettingsKey nowPlayingAppDenyList;
    static const SettingsKey nowPlayingHUDShowForActiveApp;
    static const SettingsKey nowPlayingLockScreenCenterWidgetEnabled;
    static const SettingsKey nowPlayingLockScreenTipDecisionMade;
    static const SettingsKey nowPlayingHUDStyle;
    static const SettingsKey nowPlayingHUDHangTime;
    static const SettingsKey nowPlayingArtworkEffectsEnabled;
    static const SettingsKey nowPlayingHideDetailsOnLockScreen;
    static const SettingsKey nowPlayingSkipInterval;
    static const SettingsKey batteryAlertConfigurations; // "ba"
    static const SettingsKey connectionCounts; // "cc3"
    static const SettingsKey lastSeenDatePerDevice; // "lsd"
    static const SettingsKey pairedMultiHostKeys;
    static const SettingsKey sharedMultiHostKey;
    static const SettingsKey statusItemEnabled;
    static const SettingsKey isClickMenuBarToConnectEnabled; // "mbc"

    // Keys of the user-interface framework; nothing here registers or reads them.
    static const SettingsKey inFlightNotifications;
    static const SettingsKey previouslyUploadedStateRecords;
    static const SettingsKey remoteDeviceStateByRecordID;
    static const SettingsKey desktopWidgetsEnabled;
    static const SettingsKey desktopWidgetsUseSeparateInstancesPerDisplay;
    static const SettingsKey desktopWidgetInstances;
    static const SettingsKey desktopWidgetPosition;
    static const SettingsKey desktopWidgetPositionOverScreenSaver;
    static const SettingsKey desktopWidgetsVisibleOnDesktop;
    static const SettingsKey desktopWidgetsVisibleOnLockScreen;
    static const SettingsKey desktopWidgetsVisibleOverScreenSaver;
    static const SettingsKey hasLaunchedDesktopWidgetsBefore; // "desktopWidgetsFirstLaunchExperience2"
    static const SettingsKey desktopWidgetsDisabledDisplayIDs;
    static const SettingsKey widgetStorage; // "widgetStorage2"
    static const SettingsKey widgetStyle;
    static const SettingsKey widgetStyleOnLockScreen;
    static const SettingsKey zorPodsWidgetLastDisplayedDevice;
    static const SettingsKey lastKnownBatterySnapshots;
    static const SettingsKey knownDisplays;
    static const SettingsKey hasInitializedLastSeenDateForEveryKnownDevice; // "hilsd"
    // Every constant of the table above, in table order.
    static const std::vector<const SettingsKey*>& allKeys();

    friend bool operator==(const SettingsKey& a, const SettingsKey& b) { return a.rawValue == b.rawValue; }
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::SettingsKey> {
    std::size_t operator()(const WexFoundation::SettingsKey& key) const noexcept {
        return std::hash<std::string>{}(key.rawValue);
    }
};
