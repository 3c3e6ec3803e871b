#include "WexFoundation/Settings/SettingsKey.hpp"

namespace WexFoundation {

// Registered by the device registry, in its order of registration.
const SettingsKey SettingsKey::customDeviceNames("cd", false);
const SettingsKey SettingsKey::devices("d", false);
const SettingsKey SettingsKey::deviceIdentifiersByAddress("adia", false);
const SettingsKey SettingsKey::ignoredDeviceIdentifiers("ignoredDeviceIdentifiers", false);
const SettingsKey SettingsKey::pinnedDeviceIdentifiers("pdi", false);
const SettingsKey SettingsKey::favoriteDevice("fd", false);
const SettingsKey SettingsKey::favoriteDeviceAddress("fda", false);
const SettingsKey SettingsKey::customSFSymbolConfigurationByDeviceID("csfs", false);
const SettingsKey SettingsKey::audioDeviceDescriptors("audioDeviceDescriptors", false);
const SettingsKey SettingsKey::pendingAudioDeviceDescriptorReconciliationIDs("pendingAudioDeviceDescriptorReconciliationIDs", false);
const SettingsKey SettingsKey::knownChargingCaseIDByDeviceID("knownChargingCaseIDByDeviceID", false);
const SettingsKey SettingsKey::deviceIDByKnownChargingCaseID("deviceIDByKnownChargingCaseID", false);

// Registered by the telemetry manager, in its order of registration.
const SettingsKey SettingsKey::telemetryPrivacyClass("tpc", false);
const SettingsKey SettingsKey::anonymousUserID("auid", false);
const SettingsKey SettingsKey::anonymousSessionID("asid", false);
const SettingsKey SettingsKey::telemetrySubmittedCurrentDeviceSetOnce("tsdo", false);

// Registered by the synced preferences.
const SettingsKey SettingsKey::hasCompletedOrvaneOnboarding("hasCompletedOrvaneOnboarding", false);
const SettingsKey SettingsKey::hasSaidGoodbye("hasSaidGoodbye", false);
const SettingsKey SettingsKey::isProximitySuppressedWhenDNDEnabled("proximityUISuppressedWhenDNDEnabled", false);
const SettingsKey SettingsKey::isProximitySuppressedWhenLocked("proximityUISuppressedWhenLocked", false);
const SettingsKey SettingsKey::isProximityAutoCloseEnabled("proximityUIAutoCloseEnabled", false);
const SettingsKey SettingsKey::isDistanceFilterEnabled("distanceFilterEnabledEnabled", false);
const SettingsKey SettingsKey::isDismissPlatterWhenPlaybackStartsEnabled("dismissPlatterWhenPlaybackStartsEnabled", false);
const SettingsKey SettingsKey::isMiniPlatterEnabled("enableModernPlatter", false);
const SettingsKey SettingsKey::isLiquidGlassEnabled("enableLiquidGlass", false);
const SettingsKey SettingsKey::isCameraHousingActionHUDEnabled("isCameraHousingActionHUDEnabled", false);
const SettingsKey SettingsKey::platterPosition("preferredPlatterPosition", false);
const SettingsKey SettingsKey::reduceMotion("reduceMotion", false);
const SettingsKey SettingsKey::disableTranslucency("disableTranslucency", false);
const SettingsKey SettingsKey::isAutomaticallyCheckForUpdatesEnabled("isAutomaticallyCheckForUpdatesEnabled", false);
const SettingsKey SettingsKey::isAutomaticallyDownloadUpdatesEnabled("isAutomaticallyDownloadUpdatesEnabled", false);
const SettingsKey SettingsKey::keyboardShortcuts("keyboardShortcuts2", false);
const SettingsKey SettingsKey::hideNativeVolumeHUD("hideNativeVolumeHUD", false);
const SettingsKey SettingsKey::preferredProxCardAppearance("preferredProxCardAppearance", false);
const SettingsKey SettingsKey::isLowPowerProximityEnabled("isLowPowerProximityEnabled", false);
const SettingsKey SettingsKey::isCheckingForFirmwareUpdatesEnabled("isCheckingForFirmwareUpdatesEnabled", false);
const SettingsKey SettingsKey::mobileDevicesEnabled("mobileDevicesEnabled", false);
const SettingsKey SettingsKey::statsEnabled("statsEnabled", false);
const SettingsKey SettingsKey::isHelperAppEnabled("isHelperAppEnabled", false);
const SettingsKey SettingsKey::isMultiHostEnabled("isMultiHostEnabled", false);
const SettingsKey SettingsKey::isIncreasedFontSizeEnabled("isIncreasedFontSizeEnabled", false);
const SettingsKey SettingsKey::allowSingleBudProxCardTrigger("allowSingleBudProxCardTrigger", false);
const SettingsKey SettingsKey::hostSpecificPeripheralIDs("hsi", false);
const SettingsKey SettingsKey::presentedOnboardingFlows("presentedOnboardingFlows", false);
const SettingsKey SettingsKey::modernWidgetLaunched("modernWidgetLaunched", false);
const SettingsKey SettingsKey::dashboardStatusItemIconStyle("mainMenuBarIconStyle", false);
const SettingsKey SettingsKey::dashboardStatusItemBehavior("mainMenuBarIconBehavior", false);
const SettingsKey SettingsKey::dashboardStatusItemVisibilityRequestRejected("dashboardStatusItemVisibilityRequestRejected", false);
const SettingsKey SettingsKey::dashboardBatteryIndicatorShowPercentage("dashboardBatteryIndicatorShowPercentage", false);
const SettingsKey SettingsKey::dashboardBatteryIndicatorModernStyle("dashboardBatteryIndicatorModernStyle", false);
const SettingsKey SettingsKey::dashboardBatteryIndicatorEnableColors("dashboardBatteryIndicatorEnableColors", false);
const SettingsKey SettingsKey::disabledActionHUDTriggerEvents("disabledActionHUDTriggerEvents", false);
const SettingsKey SettingsKey::helperShouldShowDashboardOnLaunchForOnboarding("helperShouldShowDashboardOnLaunchForOnboarding", false);
const SettingsKey SettingsKey::inputLockedAudioDeviceUID("inputLockedAudioDeviceUID", false);
const SettingsKey SettingsKey::secondaryInputLockedAudioDeviceUID("secondaryInputLockedAudioDeviceUID", false);
const SettingsKey SettingsKey::audioDeviceInputLockEnabled("audioDeviceInputLockEnabled", false);
const SettingsKey SettingsKey::userHasEnabledAudioDeviceInputLockAtLeastOnce("userHasEnabledAudioDeviceInputLockAtLeastOnce", false);
const SettingsKey SettingsKey::scriptingEnabled("scriptingEnabled", true);
const SettingsKey SettingsKey::hostSwapTransportType("hostSwapTransportType", false);
const SettingsKey SettingsKey::isProxCardTriggerEnabledForStandaloneChargingCase("isProxCardTriggerEnabledForStandaloneChargingCase", false);
const SettingsKey SettingsKey::nowPlayingAppDenyList("nowPlayingAppDenyList", false);
const SettingsKey SettingsKey::nowPlayingHUDShowForActiveApp("nowPlayingHUDShowForActiveApp", false);
const SettingsKey SettingsKey::nowPlayingLockScreenCenterWidgetEnabled("nowPlayingLockScreenCenterWidgetEnabled", false);
const SettingsKey SettingsKey::nowPlayingLockScreenTipDecisionMade("nowPlayingLockScreenTipDecisionMade", false);
const SettingsKey SettingsKey::nowPlayingHUDStyle("nowPlayingHUDStyle", false);
const SettingsKey SettingsKey::nowPlayingHUDHangTime("nowPlayingHUDHangTime", false);
const SettingsKey SettingsKey::nowPlayingArtworkEffectsEnabled("nowPlayingArtworkEffectsEnabled", false);
const SettingsKey SettingsKey::nowPlayingHideDetailsOnLockScreen("nowPlayingHideDetailsOnLockScreen", false);
const SettingsKey SettingsKey::nowPlayingSkipInterval("nowPlayingSkipInterval", false);
const SettingsKey SettingsKey::batteryAlertConfigurations("ba", false);
const SettingsKey SettingsKey::connectionCounts("cc3", false);
const SettingsKey SettingsKey::lastSeenDatePerDevice("lsd", false);
const SettingsKey SettingsKey::pairedMultiHostKeys("pairedMultiHostKeys", false);
const SettingsKey SettingsKey::sharedMultiHostKey("sharedMultiHostKey", false);
const SettingsKey SettingsKey::statusItemEnabled("statusItemEnabled", false);
const SettingsKey SettingsKey::isClickMenuBarToConnectEnabled("mbc", false);

// Keys of the user-interface framework; nothing here registers or reads them.
const SettingsKey SettingsKey::inFlightNotifications("inFlightNotifications", false);
const SettingsKey SettingsKey::previouslyUploadedStateRecords("previouslyUploadedStateRecords", false);
const SettingsKey SettingsKey::remoteDeviceStateByRecordID("remoteDeviceStateByRecordID", false);
const SettingsKey SettingsKey::desktopWidgetsEnabled("desktopWidgetsEnabled", false);
const SettingsKey SettingsKey::desktopWidgetsUseSeparateInstancesPerDisplay("desktopWidgetsUseSeparateInstancesPerDisplay", false);
const SettingsKey SettingsKey::desktopWidgetInstances("desktopWidgetInstances", false);
const SettingsKey SettingsKey::desktopWidgetPosition("desktopWidgetPosition", false);
const SettingsKey SettingsKey::desktopWidgetPositionOverScreenSaver("desktopWidgetPositionOverScreenSaver", false);
const SettingsKey SettingsKey::desktopWidgetsVisibleOnDesktop("desktopWidgetsVisibleOnDesktop", false);
const SettingsKey SettingsKey::desktopWidgetsVisibleOnLockScreen("desktopWidgetsVisibleOnLockScreen", false);
const SettingsKey SettingsKey::desktopWidgetsVisibleOverScreenSaver("desktopWidgetsVisibleOverScreenSaver", false);
const SettingsKey SettingsKey::hasLaunchedDesktopWidgetsBefore("desktopWidgetsFirstLaunchExperience2", false);
const SettingsKey SettingsKey::desktopWidgetsDisabledDisplayIDs("desktopWidgetsDisabledDisplayIDs", false);
const SettingsKey SettingsKey::widgetStorage("widgetStorage2", false);
const SettingsKey SettingsKey::widgetStyle("widgetStyle", false);
const SettingsKey SettingsKey::widgetStyleOnLockScreen("widgetStyleOnLockScreen", false);
const SettingsKey SettingsKey::zorPodsWidgetLastDisplayedDevice("zorPodsWidgetLastDisplayedDevice", false);
const SettingsKey SettingsKey::lastKnownBatterySnapshots("lastKnownBatterySnapshots", false);
const SettingsKey SettingsKey::knownDisplays("knownDisplays", false);
const SettingsKey SettingsKey::hasInitializedLastSeenDateForEveryKnownDevice("hilsd", false);
const std::vector<const SettingsKey*>& SettingsKey::allKeys() {
    static const std::vector<const SettingsKey*> keys{
        &SettingsKey::customDeviceNames,
        &SettingsKey::devices,
        &SettingsKey::deviceIdentifiersByAddress,
        &SettingsKey::ignoredDeviceIdentifiers,
        &SettingsKey::pinnedDeviceIdentifiers,
        &SettingsKey::favoriteDevice,
        &SettingsKey::favoriteDeviceAddress,
        &SettingsKey::customSFSymbolConfigurationByDeviceID,
        &SettingsKey::audioDeviceDescriptors,
        &SettingsKey::pendingAudioDeviceDescriptorReconciliationIDs,
        &SettingsKey::knownChargingCaseIDByDeviceID,
        &SettingsKey::deviceIDByKnownChargingCaseID,
        &SettingsKey::telemetryPrivacyClass,
        &SettingsKey::anonymousUserID,
        &SettingsKey::anonymousSessionID,
        &SettingsKey::telemetrySubmittedCurrentDeviceSetOnce,
        &SettingsKey::hasCompletedOrvaneOnboarding,
        &SettingsKey::hasSaidGoodbye,
        &SettingsKey::isProximitySuppressedWhenDNDEnabled,
        &SettingsKey::isProximitySuppressedWhenLocked,
        &SettingsKey::isProximityAutoCloseEnabled,
        &SettingsKey::isDistanceFilterEnabled,
        &SettingsKey::isDismissPlatterWhenPlaybackStartsEnabled,
        &SettingsKey::isMiniPlatterEnabled,
        &SettingsKey::isLiquidGlassEnabled,
        &SettingsKey::isCameraHousingActionHUDEnabled,
        &SettingsKey::platterPosition,
        &SettingsKey::reduceMotion,
        &SettingsKey::disableTranslucency,
        &SettingsKey::isAutomaticallyCheckForUpdatesEnabled,
        &SettingsKey::isAutomaticallyDownloadUpdatesEnabled,
        &SettingsKey::keyboardShortcuts,
        &SettingsKey::hideNativeVolumeHUD,
        &SettingsKey::preferredProxCardAppearance,
        &SettingsKey::isLowPowerProximityEnabled,
        &SettingsKey::isCheckingForFirmwareUpdatesEnabled,
        &SettingsKey::mobileDevicesEnabled,
        &SettingsKey::statsEnabled,
        &SettingsKey::isHelperAppEnabled,
        &SettingsKey::isMultiHostEnabled,
        &SettingsKey::isIncreasedFontSizeEnabled,
        &SettingsKey::allowSingleBudProxCardTrigger,
        &SettingsKey::hostSpecificPeripheralIDs,
        &SettingsKey::presentedOnboardingFlows,
        &SettingsKey::modernWidgetLaunched,
        &SettingsKey::dashboardStatusItemIconStyle,
        &SettingsKey::dashboardStatusItemBehavior,
        &SettingsKey::dashboardStatusItemVisibilityRequestRejected,
        &SettingsKey::dashboardBatteryIndicatorShowPercentage,
        &SettingsKey::dashboardBatteryIndicatorModernStyle,
        &SettingsKey::dashboardBatteryIndicatorEnableColors,
        &SettingsKey::disabledActionHUDTriggerEvents,
        &SettingsKey::helperShouldShowDashboardOnLaunchForOnboarding,
        &SettingsKey::inputLockedAudioDeviceUID,
        &SettingsKey::secondaryInputLockedAudioDeviceUID,
        &SettingsKey::audioDeviceInputLockEnabled,
        &SettingsKey::userHasEnabledAudioDeviceInputLockAtLeastOnce,
        &SettingsKey::scriptingEnabled,
        &SettingsKey::hostSwapTransportType,
        &SettingsKey::isProxCardTriggerEnabledForStandaloneChargingCase,
        &SettingsKey::nowPlayingAppDenyList,
        &SettingsKey::nowPlayingHUDShowForActiveApp,
        &SettingsKey::nowPlayingLockScreenCenterWidgetEnabled,
        &SettingsKey::nowPlayingLockScreenTipDecisionMade,
        &SettingsKey::nowPlayingHUDStyle,
        &SettingsKey::nowPlayingHUDHangTime,
        &SettingsKey::nowPlayingArtworkEffectsEnabled,
        &SettingsKey::nowPlayingHideDetailsOnLockScreen,
        &SettingsKey::nowPlayingSkipInterval,
        &SettingsKey::batteryAlertConfigurations,
        &SettingsKey::connectionCounts,
        &SettingsKey::lastSeenDatePerDevice,
        &SettingsKey::pairedMultiHostKeys,
        &SettingsKey::sharedMultiHostKey,
        &SettingsKey::statusItemEnabled,
        &SettingsKey::isClickMenuBarToConnectEnabled,
        &SettingsKey::inFlightNotifications,
        &SettingsKey::previouslyUploadedStateRecords,
        &SettingsKey::remoteDeviceStateByRecordID,
        &SettingsKey::desktopWidgetsEnabled,
        &SettingsKey::desktopWidgetsUseSeparateInstancesPerDisplay,
        &SettingsKey::desktopWidgetInstances,
        &SettingsKey::desktopWidgetPosition,
        &SettingsKey::desktopWidgetPositionOverScreenSaver,
        &SettingsKey::desktopWidgetsVisibleOnDesktop,
        &SettingsKey::desktopWidgetsVisibleOnLockScreen,
        &SettingsKey::desktopWidgetsVisibleOverScreenSaver,
        &SettingsKey::hasLaunchedDesktopWidgetsBefore,
        &SettingsKey::desktopWidgetsDisabledDisplayIDs,
        &SettingsKey::widgetStorage,
        &SettingsKey::widgetStyle,
        &SettingsKey::widgetStyleOnLockScreen,
        &SettingsKey::zorPodsWidgetLastDisplayedDevice,
        &SettingsKey::lastKnownBatterySnapshots,
        &SettingsKey::knownDisplays,
        &SettingsKey::hasInitializedLastSeenDateForEveryKnownDevice,
    };
    return keys;
}

std::string SettingsKey::description() const {
    return "SettingsKey(rawValue: \"" + rawValue + "\", secure: " + (secure ? "true" : "false") + ")";
}

bool SettingsKey::isSecureName(const std::string& rawValue) { return rawValue == scriptingEnabled.rawValue; }

} // namespace WexFoundation
