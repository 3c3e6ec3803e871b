// The settings key table: every raw key exactly as stored (the persisted
// format of all settings), one secure key, and keys equal by raw name.

#include "SettingsStoreFixture.hpp"

#include "WexFoundation/Settings/SettingsKey.hpp"

#include <set>
#include <string>

using namespace WexFoundation;
using namespace WexFoundation::SettingsTesting;

// Compares the declared keys with a hand-written copy, position by position. A changed raw name
// would leave values saved under the old name unread, so the names here are spelled out and not
// derived from the declarations. A new key needs a row at the same position as in allKeys() and a
// higher expected count.
TEST(SettingsKeyTable, EveryRawKeyIsStoredExactlyAsListed) {
    // In table order: the registry's, the telemetry manager's, the synced
    // preferences' (in their own order) and the user-interface framework's keys.
    const struct {
        // A pointer, so that a row stands for one particular declared key. Comparing keys by value
        // would accept any other key object with the same raw name.
        const SettingsKey* key;
        // The stored name can differ from the member's: devices is stored as "d" and
        // isMiniPlatterEnabled as "enableModernPlatter". The spelling itself is the format, so a
        // member can be renamed freely while this string stays as it is.
        const char* rawValue;
    } table[] = {
        {&SettingsKey::customDeviceNames, "cd"},
        {&SettingsKey::devices, "d"},
        {&SettingsKey::deviceIdentifiersByAddress, "adia"},
        {&SettingsKey::ignoredDeviceIdentifiers, "ignoredDeviceIdentifiers"},
        {&SettingsKey::pinnedDeviceIdentifiers, "pdi"},
        {&SettingsKey::favoriteDevice, "fd"},
        {&SettingsKey::favoriteDeviceAddress, "fda"},
        {&SettingsKey::customSFSymbolConfigurationByDeviceID, "csfs"},
        {&SettingsKey::audioDeviceDescriptors, "audioDeviceDescriptors"},
        {&SettingsKey::pendingAudioDeviceDescriptorReconciliationIDs, "pendingAudioDeviceDescriptorReconciliationIDs"},
        {&SettingsKey::knownChargingCaseIDByDeviceID, "knownChargingCaseIDByDeviceID"},
        {&SettingsKey::deviceIDByKnownChargingCaseID, "deviceIDByKnownChargingCaseID"},
        {&SettingsKey::telemetryPrivacyClass, "tpc"},
        {&SettingsKey::anonymousUserID, "auid"},
        {&SettingsKey::anonymousSessionID, "asid"},
        {&SettingsKey::telemetrySubmittedCurrentDeviceSetOnce, "tsdo"},
        {&SettingsKey::keyboardShortcuts, "keyboardShortcuts2"},
        {&SettingsKey::presentedOnboardingFlows, "presentedOnboardingFlows"},
        {&SettingsKey::connectionCounts, "cc3"},
        {&SettingsKey::hostSpecificPeripheralIDs, "hsi"},
        {&SettingsKey::statusItemEnabled, "statusItemEnabled"},
        {&SettingsKey::isClickMenuBarToConnectEnabled, "mbc"},
        {&SettingsKey::dashboardStatusItemIconStyle, "mainMenuBarIconStyle"},
        {&SettingsKey::dashboardStatusItemVisibilityRequestRejected, "dashboardStatusItemVisibilityRequestRejected"},
        {&SettingsKey::dashboardBatteryIndicatorShowPercentage, "dashboardBatteryIndicatorShowPercentage"},
        {&SettingsKey::dashboardBatteryIndicatorModernStyle, "dashboardBatteryIndicatorModernStyle"},
        {&SettingsKey::dashboardBatteryIndicatorEnableColors, "dashboardBatteryIndicatorEnableColors"},
        {&SettingsKey::dashboardStatusItemBehavior, "mainMenuBarIconBehavior"},
        {&SettingsKey::isAutomaticallyCheckForUpdatesEnabled, "isAutomaticallyCheckForUpdatesEnabled"},
        {&SettingsKey::isAutomaticallyDownloadUpdatesEnabled, "isAutomaticallyDownloadUpdatesEnabled"},
        {&SettingsKey::isLowPowerProximityEnabled, "isLowPowerProximityEnabled"},
        {&SettingsKey::allowSingleBudProxCardTrigger, "allowSingleBudProxCardTrigger"},
        {&SettingsKey::isCheckingForFirmwareUpdatesEnabled, "isCheckingForFirmwareUpdatesEnabled"},
        {&SettingsKey::batteryAlertConfigurations, "ba"},
        {&SettingsKey::mobileDevicesEnabled, "mobileDevicesEnabled"},
        {&SettingsKey::statsEnabled, "statsEnabled"},
        {&SettingsKey::hideNativeVolumeHUD, "hideNativeVolumeHUD"},
        {&SettingsKey::preferredProxCardAppearance, "preferredProxCardAppearance"},
        {&SettingsKey::lastSeenDatePerDevice, "lsd"},
        {&SettingsKey::disabledActionHUDTriggerEvents, "disabledActionHUDTriggerEvents"},
        {&SettingsKey::isHelperAppEnabled, "isHelperAppEnabled"},
        {&SettingsKey::modernWidgetLaunched, "modernWidgetLaunched"},
        {&SettingsKey::isMultiHostEnabled, "isMultiHostEnabled"},
        {&SettingsKey::hasCompletedOrvaneOnboarding, "hasCompletedOrvaneOnboarding"},
        {&SettingsKey::hasSaidGoodbye, "hasSaidGoodbye"},
        {&SettingsKey::sharedMultiHostKey, "sharedMultiHostKey"},
        {&SettingsKey::scriptingEnabled, "scriptingEnabled"},
        {&SettingsKey::pairedMultiHostKeys, "pairedMultiHostKeys"},
        {&SettingsKey::isIncreasedFontSizeEnabled, "isIncreasedFontSizeEnabled"},
        {&SettingsKey::isProxCardTriggerEnabledForStandaloneChargingCase, "isProxCardTriggerEnabledForStandaloneChargingCase"},
        {&SettingsKey::isProximitySuppressedWhenDNDEnabled, "proximityUISuppressedWhenDNDEnabled"},
        {&SettingsKey::isProximitySuppressedWhenLocked, "proximityUISuppressedWhenLocked"},
        {&SettingsKey::isProximityAutoCloseEnabled, "proximityUIAutoCloseEnabled"},
        {&SettingsKey::isDistanceFilterEnabled, "distanceFilterEnabledEnabled"},
        {&SettingsKey::isDismissPlatterWhenPlaybackStartsEnabled, "dismissPlatterWhenPlaybackStartsEnabled"},
        {&SettingsKey::isMiniPlatterEnabled, "enableModernPlatter"},
        {&SettingsKey::isCameraHousingActionHUDEnabled, "isCameraHousingActionHUDEnabled"},
        {&SettingsKey::isLiquidGlassEnabled, "enableLiquidGlass"},
        {&SettingsKey::platterPosition, "preferredPlatterPosition"},
        {&SettingsKey::reduceMotion, "reduceMotion"},
        {&SettingsKey::disableTranslucency, "disableTranslucency"},
        {&SettingsKey::nowPlayingHUDStyle, "nowPlayingHUDStyle"},
        {&SettingsKey::nowPlayingHUDHangTime, "nowPlayingHUDHangTime"},
        {&SettingsKey::nowPlayingAppDenyList, "nowPlayingAppDenyList"},
        {&SettingsKey::nowPlayingHUDShowForActiveApp, "nowPlayingHUDShowForActiveApp"},
        {&SettingsKey::nowPlayingLockScreenCenterWidgetEnabled, "nowPlayingLockScreenCenterWidgetEnabled"},
        {&SettingsKey::nowPlayingLockScreenTipDecisionMade, "nowPlayingLockScreenTipDecisionMade"},
        {&SettingsKey::nowPlayingArtworkEffectsEnabled, "nowPlayingArtworkEffectsEnabled"},
        {&SettingsKey::nowPlayingHideDetailsOnLockScreen, "nowPlayingHideDetailsOnLockScreen"},
        {&SettingsKey::nowPlayingSkipInterval, "nowPlayingSkipInterval"},
        {&SettingsKey::helperShouldShowDashboardOnLaunchForOnboarding, "helperShouldShowDashboardOnLaunchForOnboarding"},
        {&SettingsKey::inputLockedAudioDeviceUID, "inputLockedAudioDeviceUID"},
        {&SettingsKey::secondaryInputLockedAudioDeviceUID, "secondaryInputLockedAudioDeviceUID"},
        {&SettingsKey::audioDeviceInputLockEnabled, "audioDeviceInputLockEnabled"},
        {&SettingsKey::userHasEnabledAudioDeviceInputLockAtLeastOnce, "userHasEnabledAudioDeviceInputLockAtLeastOnce"},
        {&SettingsKey::hostSwapTransportType, "hostSwapTransportType"},
        {&SettingsKey::inFlightNotifications, "inFlightNotifications"},
        {&SettingsKey::previouslyUploadedStateRecords, "previouslyUploadedStateRecords"},
        {&SettingsKey::remoteDeviceStateByRecordID, "remoteDeviceStateByRecordID"},
        {&SettingsKey::desktopWidgetsEnabled, "desktopWidgetsEnabled"},
        {&SettingsKey::desktopWidgetsUseSeparateInstancesPerDisplay, "desktopWidgetsUseSeparateInstancesPerDisplay"},
        {&SettingsKey::desktopWidgetInstances, "desktopWidgetInstances"},
        {&SettingsKey::desktopWidgetPosition, "desktopWidgetPosition"},
        {&SettingsKey::desktopWidgetPositionOverScreenSaver, "desktopWidgetPositionOverScreenSaver"},
        {&SettingsKey::desktopWidgetsVisibleOnDesktop, "desktopWidgetsVisibleOnDesktop"},
        {&SettingsKey::desktopWidgetsVisibleOnLockScreen, "desktopWidgetsVisibleOnLockScreen"},
        {&SettingsKey::desktopWidgetsVisibleOverScreenSaver, "desktopWidgetsVisibleOverScreenSaver"},
        {&SettingsKey::hasLaunchedDesktopWidgetsBefore, "desktopWidgetsFirstLaunchExperience2"},
        {&SettingsKey::desktopWidgetsDisabledDisplayIDs, "desktopWidgetsDisabledDisplayIDs"},
        {&SettingsKey::widgetStorage, "widgetStorage2"},
        {&SettingsKey::widgetStyle, "widgetStyle"},
        {&SettingsKey::widgetStyleOnLockScreen, "widgetStyleOnLockScreen"},
        {&SettingsKey::zorPodsWidgetLastDisplayedDevice, "zorPodsWidgetLastDisplayedDevice"},
        {&SettingsKey::lastKnownBatterySnapshots, "lastKnownBatterySnapshots"},
        {&SettingsKey::knownDisplays, "knownDisplays"},
        {&SettingsKey::hasInitializedLastSeenDateForEveryKnownDevice, "hilsd"},
    };
    const auto& all = SettingsKey::allKeys();
    // Has to stop the test on failure, because the loop below indexes the table by the size of
    // allKeys() and would run past its end if that list were longer.
    ASSERT_EQ(all.size(), std::size(table));
    // The fixed number catches a key that was added to or dropped from both lists together, which
    // the comparison of their sizes would let through.
    ASSERT_EQ(all.size(), 96u);
    std::set<std::string> distinct;
    for (std::size_t index = 0; index < all.size(); ++index) {
        // Compares addresses, so two swapped keys fail here even though both lists still hold the
        // same set. The index is printed because a shifted row makes those after it fail too, and
        // the lowest number shows where the shift began.
        EXPECT_EQ(all[index], table[index].key) << index;
        EXPECT_EQ(table[index].key->rawValue, table[index].rawValue) << index;
        EXPECT_EQ(table[index].key->id(), table[index].rawValue);
        // The right side is true for one row only, so the check fails both when scriptingEnabled
        // loses its flag and when another key gains one.
        EXPECT_EQ(table[index].key->secure, table[index].key == &SettingsKey::scriptingEnabled) << table[index].rawValue;
        distinct.insert(table[index].rawValue);
    }
    // The set folds equal names together: if two rows shared "d", it would hold 95 names against
    // 96 keys. Two such keys would read and overwrite each other's value in the same scope.
    EXPECT_EQ(distinct.size(), all.size());
}

// Builds the same raw name in three ways and compares each with the declared secure key. Equality
// and hash use the name alone, so a key made from a string finds whatever was registered under the
// declared one.
TEST(SettingsKeyTable, KeysAreEqualByRawValueWhateverTheirSecureFlag) {
    // Copy initialization from a literal works only while the converting constructor stays
    // implicit.
    const SettingsKey literal = "scriptingEnabled";
    const SettingsKey raw(std::string("scriptingEnabled"));
    const SettingsKey plain("scriptingEnabled", false);
    for (const SettingsKey* key : {&literal, &raw, &plain}) {
        EXPECT_EQ(*key, SettingsKey::scriptingEnabled);
        // Equal keys must have equal hashes, or a hashed container could miss an entry that was
        // stored under the declared key.
        EXPECT_EQ(std::hash<SettingsKey>{}(*key), std::hash<SettingsKey>{}(SettingsKey::scriptingEnabled));
        // The flag is not worked out from the name: a key built from a string is plain even when
        // its name is that of the secure key.
        EXPECT_FALSE(key->secure);
    }
    // Confirms that the flags really differ, so the equality above held in spite of them.
    EXPECT_TRUE(SettingsKey::scriptingEnabled.secure);
}

// An empty subclass gives these tests a suite name of their own. GoogleTest does not allow TEST
// and TEST_F to share one, and SettingsKeyTable is already used with TEST.
class SettingsKeyTableStore : public SettingsStoreTest {};

// Shows that signing follows the registered key and not the flag of the key passed in. The same
// value, true, is first put straight into the suite, where the store refuses it, and then written
// through the store, where it gains a signature and can be read.
TEST_F(SettingsKeyTableStore, WithTheWholeTableRegisteredOnlyScriptingEnabledIsSigned) {
    const auto store = makeStore(false);
    // Registers each key as bool whatever type its setting has elsewhere, which is enough here
    // because only two keys are written and both get a bool. This must come before the reads and
    // writes, since it tells the store which names are secure.
    for (const SettingsKey* key : SettingsKey::allKeys()) (void)store->registerKey<bool>(*key, {groupScope()}, {});
    // A literal twin of the secure key reads nothing unsigned and writes signed.
    group->setValue(true, "scriptingEnabled");
    // The suite does hold true at this point, but with no signature beside it, so the store
    // reports no value. The key passed here is plain, so the refusal comes from the registration.
    EXPECT_EQ(store->readValue<bool>(SettingsKey("scriptingEnabled")), std::nullopt);
    // Goes through the same plain key, yet the store signs the value. The test stops if the write
    // fails, as the checks below depend on it.
    ASSERT_TRUE(store->writeValue(true, SettingsKey("scriptingEnabled"), {groupScope()}));
    // The signature is a separate data entry in the same suite, named after the raw key with
    // ".signature" added.
    EXPECT_TRUE(group->dataForKey("scriptingEnabled.signature").has_value());
    // Reading through the declared key now succeeds, so both forms of the key lead to the same
    // entry and signature.
    EXPECT_EQ(store->readValue<bool>(SettingsKey::scriptingEnabled), true);
    // Every other key is stored without a signature.
    ASSERT_TRUE(store->writeValue(true, SettingsKey::statsEnabled, {groupScope()}));
    // An ordinary key leaves no second entry, and the next check shows that its value is readable
    // without one.
    EXPECT_FALSE(group->dataForKey("statsEnabled.signature").has_value());
    EXPECT_EQ(store->readValue<bool>(SettingsKey::statsEnabled), true);
}
