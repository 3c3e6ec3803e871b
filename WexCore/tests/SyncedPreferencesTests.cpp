// The synced preferences: the table as a fresh home sees it, the registered
// defaults, writes that store nothing, changes of other processes and of
// iCloud, the input-lock watch, the Host Swap shared key and the operations.

#include "SyncedPreferencesFixture.hpp"

#include "platform/keychain/Keychain.hpp"
#include "testing/ConfirmedWriters.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace PreferencesTesting;
using WexCore::SyncedPreferences;
using WexFoundation::SettingsScope;
using WexFoundation::Value;
using Origin = WexFoundation::PreferenceChangeOrigin;

namespace {

// Names where a row is kept, without needing the group's suite name, which is known only once the
// fixture runs; scopesOf turns it into the real scopes.
enum class Scopes { group, cloudGroup, standard };

// One row of the table as plain data, so the expected values are spelled out here instead of being
// computed by the code under test.
struct ExpectedRow {
    const char* property;
    const char* key;
    Scopes scopes;
    // None differs from an empty list or map: an optional row such as preferredProxCardAppearance
    // has no stored form, while pairedMultiHostKeys has one, the empty array.
    std::optional<Value> storedDefault; // the default's stored form; none: nothing is stored for it
};

// The short makers keep the table on one line per row and fix the kind of each value, since false,
// 0 and an empty value are different stored forms.
Value B(bool value) { return Value(value); }
// The 64-bit parameter makes a literal such as 1 an integer value, not a boolean or a real number.
Value I(std::int64_t value) { return Value(value); }
// The explicit std::string matters: a bare char pointer converts to bool more readily than to a
// string class.
Value S(const char* text) { return Value(std::string(text)); }
Value emptyList() { return Value(Value::Array{}); }
Value emptyMap() { return Value(Value::Dictionary{}); }
// A list of records: one data object holding its binary property list.
Value emptyEncodedList() {
    // The comparison is on the encoded bytes, so the format has to be the one the preferences
    // write; an XML list with the same content would not be equal.
    return Value(WexBase::ValuePropertyList::write(Value(Value::Array{}), WexBase::PropertyListFormat::binary));
}

// The preference table, row by row, as the documentation gives it.
std::vector<ExpectedRow> expectedRows() {
    using enum Scopes;
    // The order counts, because the test compares this list with rows() index by index. A new
    // preference needs its row at the same position here, and the count of 60 in the test raised
    // with it.
    return {
        {"keyboardShortcuts", "keyboardShortcuts2", group, emptyEncodedList()},
        {"presentedOnboardingFlows", "presentedOnboardingFlows", group, emptyList()},
        {"connectionCountsPerDeviceID", "cc3", cloudGroup, emptyMap()},
        {"hostSpecificPeripheralIDs", "hsi", group, emptyMap()},
        {"isStatusBarItemEnabled", "statusItemEnabled", group, B(true)},
        {"isClickMenuBarToConnectEnabled", "mbc", cloudGroup, B(false)},
        {"dashboardStatusItemIconStyle", "mainMenuBarIconStyle", group, I(1)},
        {"dashboardStatusItemVisibilityRequestRejected", "dashboardStatusItemVisibilityRequestRejected", group, B(false)},
        {"dashboardBatteryIndicatorShowPercentage", "dashboardBatteryIndicatorShowPercentage", group, B(false)},
        {"dashboardBatteryIndicatorModernStyle", "dashboardBatteryIndicatorModernStyle", group, B(false)},
        {"dashboardBatteryIndicatorEnableColors", "dashboardBatteryIndicatorEnableColors", group, B(true)},
        {"dashboardStatusItemBehavior", "mainMenuBarIconBehavior", group, I(0)},
        {"isAutomaticallyCheckForUpdatesEnabled", "isAutomaticallyCheckForUpdatesEnabled", group, B(true)},
        {"isAutomaticallyDownloadUpdatesEnabled", "isAutomaticallyDownloadUpdatesEnabled", group, B(false)},
        {"isLowPowerProximityEnabled", "isLowPowerProximityEnabled", group, B(false)},
        {"allowSingleBudProxCardTrigger", "allowSingleBudProxCardTrigger", group, B(false)},
        {"isCheckingForFirmwareUpdatesEnabled", "isCheckingForFirmwareUpdatesEnabled", group, B(true)},
        {"batteryAlertConfigurations", "ba", cloudGroup, emptyEncodedList()},
        {"isStatusFromMobileDevicesEnabled", "mobileDevicesEnabled", group, B(true)},
        {"isStatsCollectionEnabled", "statsEnabled", group, B(true)},
        {"isHideNativeVolumeHUDEnabled", "hideNativeVolumeHUD", group, B(false)},
        {"preferredProxCardAppearance", "preferredProxCardAppearance", group, std::nullopt},
        {"lastSeenDatePerDevice", "lsd", cloudGroup, emptyMap()},
        {"disabledActionHUDTriggerEvents", "disabledActionHUDTriggerEvents", group, emptyEncodedList()},
        {"isHelperAppEnabled", "isHelperAppEnabled", group, B(true)},
        {"modernWidgetLaunched", "modernWidgetLaunched", group, B(false)},
        {"isMultiHostEnabled", "isMultiHostEnabled", group, B(false)},
        {"hasCompletedOrvaneOnboarding", "hasCompletedOrvaneOnboarding", standard, B(false)},
        {"hasSaidGoodbye", "hasSaidGoodbye", group, B(false)},
        {"sharedMultiHostKeyStorage", "sharedMultiHostKey", cloudGroup, std::nullopt},
        {"scriptingEnabled", "scriptingEnabled", group, B(false)},
        {"pairedMultiHostKeys", "pairedMultiHostKeys", cloudGroup, emptyList()},
        {"isIncreasedFontSizeEnabled", "isIncreasedFontSizeEnabled", group, B(false)},
        {"isProxCardTriggerEnabledForStandaloneChargingCase", "isProxCardTriggerEnabledForStandaloneChargingCase", group,
         B(true)},
        {"isProximitySuppressedWhenDNDEnabled", "proximityUISuppressedWhenDNDEnabled", group, B(false)},
        {"isProximitySuppressedWhenLocked", "proximityUISuppressedWhenLocked", group, B(true)},
        {"isProximityAutoCloseEnabled", "proximityUIAutoCloseEnabled", group, B(false)},
        {"isDistanceFilterEnabled", "distanceFilterEnabledEnabled", group, B(false)},
        {"isDismissPlatterWhenPlaybackStartsEnabled", "dismissPlatterWhenPlaybackStartsEnabled", group, B(true)},
        {"isMiniPlatterEnabled", "enableModernPlatter", group, B(true)},
        {"isCameraHousingActionHUDEnabled", "isCameraHousingActionHUDEnabled", group, B(false)},
        {"isLiquidGlassEnabled", "enableLiquidGlass", group, B(true)},
        {"platterPosition", "preferredPlatterPosition", group, I(1)},
        {"reduceMotion", "reduceMotion", group, B(false)},
        {"disableTranslucency", "disableTranslucency", group, B(false)},
        {"nowPlayingHUDStyle", "nowPlayingHUDStyle", group, S("compact")},
        {"nowPlayingHUDHangTime", "nowPlayingHUDHangTime", group, Value(3.0)},
        {"nowPlayingAppDenyList", "nowPlayingAppDenyList", group, emptyList()},
        {"nowPlayingHUDShowForActiveApp", "nowPlayingHUDShowForActiveApp", group, B(false)},
        {"nowPlayingLockScreenCenterWidgetEnabled", "nowPlayingLockScreenCenterWidgetEnabled", group, B(true)},
        {"nowPlayingLockScreenTipDecisionMade", "nowPlayingLockScreenTipDecisionMade", group, B(false)},
        {"nowPlayingArtworkEffectsEnabled", "nowPlayingArtworkEffectsEnabled", group, B(true)},
        {"nowPlayingHideDetailsOnLockScreen", "nowPlayingHideDetailsOnLockScreen", group, B(true)},
        {"nowPlayingSkipInterval", "nowPlayingSkipInterval", group, I(15)},
        {"helperShouldShowDashboardOnLaunchForOnboarding", "helperShouldShowDashboardOnLaunchForOnboarding", group,
         B(false)},
        {"inputLockedAudioDeviceUID", "inputLockedAudioDeviceUID", group, std::nullopt},
        {"secondaryInputLockedAudioDeviceUID", "secondaryInputLockedAudioDeviceUID", group, std::nullopt},
        {"audioDeviceInputLockEnabled", "audioDeviceInputLockEnabled", group, B(false)},
        {"userHasEnabledAudioDeviceInputLockAtLeastOnce", "userHasEnabledAudioDeviceInputLockAtLeastOnce", group, B(false)},
        {"hostSwapTransportType", "hostSwapTransportType", cloudGroup, I(0)},
    };
}

// The order of the result is part of the expectation: for cloudGroup the iCloud scope comes before
// the group scope, and the vectors are compared element by element.
std::vector<SettingsScope> scopesOf(Scopes scopes, const SettingsScope& group) {
    switch (scopes) {
    case Scopes::group: return {group};
    case Scopes::cloudGroup: return {SettingsScope::cloud(), group};
    case Scopes::standard: return {SettingsScope::container()};
    }
    // Each enumerator returns above, so this line is reached only by a value outside the
    // enumeration; the row comparison would then fail on the empty list.
    return {};
}

} // namespace

// Both dependencies are refused while the object is being made, with an exception, so no instance
// ever exists without them. Each half starts from complete options and takes away one pointer,
// which ties the exception to that pointer.
TEST_F(SyncedPreferencesTest, AMissingStoreOrRegistryIsRefused) {
    auto withoutStore = preferenceOptions();
    withoutStore.store = nullptr;
    EXPECT_THROW((void)SyncedPreferences::make(withoutStore), std::invalid_argument);
    auto withoutRegistry = preferenceOptions();
    withoutRegistry.deviceDescriptions = nullptr;
    EXPECT_THROW((void)SyncedPreferences::make(withoutRegistry), std::invalid_argument);
}

// Reading must not write: after all rows have been looked at, the group file and the iCloud store
// are still empty. A default that got stored would look like a choice of the user and could be
// synced as one.
TEST_F(SyncedPreferencesTest, AFreshHomeReadsEveryRowsDefaultAndStoresNothing) {
    prefs = makePreferences();
    const auto rows = prefs->rows();
    const auto expected = expectedRows();
    // These two are assertions that stop the test, since the loop below indexes both lists with
    // one counter and would run past the end of the shorter one.
    ASSERT_EQ(rows.size(), 60u);
    ASSERT_EQ(expected.size(), 60u);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(expected[index].property);
        EXPECT_EQ(rows[index].property, expected[index].property);
        EXPECT_EQ(rows[index].key.rawValue, expected[index].key);
        EXPECT_EQ(rows[index].scopes, scopesOf(expected[index].scopes, groupScope()));
        EXPECT_EQ(rows[index].storedForm(), expected[index].storedDefault);
        // Only scriptingEnabled is signed.
        EXPECT_EQ(WexFoundation::SettingsKey::isSecureName(rows[index].key.rawValue),
                  std::string(expected[index].property) == "scriptingEnabled");
    }
    // The check goes through the suite's file, because asking the suite itself would also answer
    // with registered defaults.
    EXPECT_TRUE(storedGroup().empty());
    EXPECT_TRUE(cloud->dictionaryRepresentation().empty());
    EXPECT_EQ(prefs->keyboardShortcuts().wrappedValue().records.size(), 0u);
}

// Two sets of defaults exist side by side. A bare key asked of the suite gives the registered
// default, while the typed preference falls back to its own, and for some keys the two differ on
// purpose of this check: hiding details on the lock screen is false in one and true in the other.
TEST_F(SyncedPreferencesTest, RegisteredDefaultsAnswerForBareKeysWhileThePreferencesKeepTheirOwn) {
    prefs = makePreferences();
    EXPECT_EQ(SyncedPreferences::registeredDefaults().size(), 31u);
    EXPECT_EQ(group->boolForKey("nowPlayingHideDetailsOnLockScreen"), false);
    EXPECT_TRUE(prefs->nowPlayingHideDetailsOnLockScreen().wrappedValue());
    const auto shortcuts = group->dataForKey("keyboardShortcuts2");
    ASSERT_TRUE(shortcuts.has_value());
    // The registered shortcuts are encoded data, so they are decoded with the same reader the
    // preference uses before the records can be compared.
    const auto list = WexFoundation::SettingsKeyValue<SyncedPreferences::ShortcutList>::read(Value(*shortcuts));
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->records, WexCore::KeyboardShortcut::defaultShortcuts());
    // The suite already answers with the default shortcuts for this key, yet the preference stays
    // empty, so it must tell a registered default from a stored value.
    EXPECT_TRUE(prefs->keyboardShortcuts().wrappedValue().records.empty());
    EXPECT_EQ(group->integerForKey("nowPlayingSkipInterval"), 15);
    EXPECT_TRUE(storedGroup().empty());
}

// A write is compared with the current value first, even when that value is only the default.
// Without this, setting a switch to what it already shows would store a key and wake the
// observers.
TEST_F(SyncedPreferencesTest, AnEqualWriteOrANoOpChangeWritesNothingAndTellsNobody) {
    prefs = makePreferences();
    int heard = 0;
    auto token = prefs->isHelperAppEnabled().observeChanges([&](const auto&) { ++heard; });
    // True is the default of this row, so nothing is stored although the key has never been
    // written.
    prefs->isHelperAppEnabled().setWrappedValue(true);
    // An in-place change that leaves the map as it was counts as no change, just like an equal
    // write.
    prefs->hostSpecificPeripheralIDs().modify([](auto&) {});
    EXPECT_TRUE(storedGroup().empty());
    EXPECT_EQ(heard, 0);
    prefs->isHelperAppEnabled().setWrappedValue(false);
    // find gives a null pointer for a missing key; the empty value stands in for it, so a missing
    // key fails the comparison instead of crashing the test.
    EXPECT_EQ(storedGroup().find("isHelperAppEnabled") ? *storedGroup().find("isHelperAppEnabled") : Value(), Value(false));
    EXPECT_EQ(heard, 1);
    token.cancel();
}

// None is stored as the absence of the key, not as an empty string, so the row returns to the
// state of a fresh home.
TEST_F(SyncedPreferencesTest, AnOptionalSetToNoneErasesItsKey) {
    prefs = makePreferences();
    prefs->inputLockedAudioDeviceUID().setWrappedValue(std::string("BuiltInMic"));
    EXPECT_NE(storedGroup().find("inputLockedAudioDeviceUID"), nullptr);
    prefs->inputLockedAudioDeviceUID().setWrappedValue(std::nullopt);
    EXPECT_EQ(storedGroup().find("inputLockedAudioDeviceUID"), nullptr);
    EXPECT_EQ(prefs->inputLockedAudioDeviceUID().wrappedValue(), std::nullopt);
}

// The origin lets an observer tell a change that came through iCloud from one made on this
// machine; a change made by another process here is reported as local, as a later test shows.
TEST_F(SyncedPreferencesTest, AniCloudChangeArrivesWithOriginRemote) {
    prefs = makePreferences();
    std::vector<Origin> origins;
    auto token = prefs->lastSeenDatePerDevice().observeChanges([&](const auto& change) { origins.push_back(change.origin); });
    Value::Dictionary dates;
    dates.set("device-1", Value(WexFoundation::Date{1000}));
    // Putting the value into the store announces nothing by itself in this test; the posted change
    // names the key, and draining the main queue lets the delivery finish before the origins are
    // compared.
    cloud->setRemoteValue(Value(dates), "lsd");
    cloud->postChange(platform::cloudkvs::ChangeReason::serverChange, {"lsd"});
    drainMain();
    EXPECT_EQ(origins, std::vector<Origin>{Origin::remote});
    EXPECT_EQ(prefs->lastSeenDatePerDevice().read([](const auto& map) { return map.size(); }), 1u);
    token.cancel();
}

// The list acts as a set that keeps the order of first registration: welcome, welcome, hostSwap
// leaves welcome, hostSwap.
TEST_F(SyncedPreferencesTest, RegisteringAnOnboardingFlowTwiceKeepsOneEntry) {
    prefs = makePreferences();
    prefs->registerPresentedOnboardingFlow("welcome");
    prefs->registerPresentedOnboardingFlow("welcome");
    prefs->registerPresentedOnboardingFlow("hostSwap");
    EXPECT_EQ(prefs->presentedOnboardingFlows().wrappedValue(), (std::vector<std::string>{"welcome", "hostSwap"}));
}

// Deleting reaches the counts, the dates, the battery alerts and the registry. The second device
// in the counts shows that only the entry of the deleted one goes, and not the whole map.
TEST_F(SyncedPreferencesTest, PermanentlyDeletingADeviceForgetsItEverywhereThisProcessHoldsIt) {
    prefs = makePreferences();
    prefs->connectionCountsPerDeviceID().setWrappedValue({{"dev-1", 4}, {"dev-2", 1}});
    prefs->lastSeenDatePerDevice().setWrappedValue({{"dev-1", WexFoundation::Date{5}}});
    prefs->hostSpecificPeripheralIDs().setWrappedValue({{"dev-1", "peripheral"}});
    // The alert's only target is dev-1, so deleting that device leaves the configuration without a
    // target and the list ends up empty.
    prefs->batteryAlerts()->store(AlertStorageTesting::makeConfiguration(AlertStorageTesting::makeTarget({"dev-1"})));
    ASSERT_EQ(prefs->batteryAlertConfigurations().size(), 1u);
    WexFoundation::DeviceDescription device;
    device.id = "dev-1";
    prefs->permanentlyDelete(device);
    EXPECT_EQ(prefs->connectionCountsPerDeviceID().wrappedValue(), (std::map<std::string, std::int64_t>{{"dev-2", 1}}));
    EXPECT_TRUE(prefs->lastSeenDatePerDevice().wrappedValue().empty());
    EXPECT_EQ(prefs->hostSpecificPeripheralIDs().wrappedValue().size(), 1u); // host-specific identifiers stay
    EXPECT_EQ(registry->removed, std::vector<std::string>{"dev-1"});
    EXPECT_TRUE(prefs->batteryAlertConfigurations().empty());
}

// ---- Input-lock watch ----

TEST_F(SyncedPreferencesTest, InputLockOnAndOffWithinTheDebounceDoesNotSetTheFlag) {
    prefs = makePreferences();
    prefs->audioDeviceInputLockEnabled().setWrappedValue(true);
    // 0.2 seconds is inside the 0.3 second debounce, so the lock is off again before the flag
    // would be set. The later full second shows that the first switch-on left no timer that still
    // fires.
    advance(0.2);
    prefs->audioDeviceInputLockEnabled().setWrappedValue(false);
    advance(1);
    EXPECT_FALSE(prefs->userHasEnabledAudioDeviceInputLockAtLeastOnce().wrappedValue());
}

// The flag records that the lock was once kept on. After setting it the watch is over, so clearing
// the flag by hand and switching the lock on again does not bring it back.
TEST_F(SyncedPreferencesTest, InputLockKeptOnForTheDebounceSetsTheFlagOnceAndEndsTheWatch) {
    prefs = makePreferences();
    int flagChanges = 0;
    auto token =
        prefs->userHasEnabledAudioDeviceInputLockAtLeastOnce().observeChanges([&](const auto&) { ++flagChanges; });
    prefs->audioDeviceInputLockEnabled().setWrappedValue(true);
    // The two steps enclose the limit: at 0.29 seconds nothing has happened, and the next 0.01
    // completes the 0.3 seconds.
    advance(0.29);
    EXPECT_FALSE(prefs->userHasEnabledAudioDeviceInputLockAtLeastOnce().wrappedValue());
    advance(0.01);
    EXPECT_TRUE(prefs->userHasEnabledAudioDeviceInputLockAtLeastOnce().wrappedValue());
    prefs->audioDeviceInputLockEnabled().setWrappedValue(false);
    // This write is the second of the two flag changes counted below; the first came from the
    // watch. A third would mean that the watch was still running.
    prefs->userHasEnabledAudioDeviceInputLockAtLeastOnce().setWrappedValue(false);
    prefs->audioDeviceInputLockEnabled().setWrappedValue(true);
    advance(1);
    EXPECT_FALSE(prefs->userHasEnabledAudioDeviceInputLockAtLeastOnce().wrappedValue()); // the watch ended
    EXPECT_EQ(flagChanges, 2);
    token.cancel();
}

TEST_F(SyncedPreferencesTest, InputLockAlreadyOnSetsTheFlagAfterTheDebounceAndAFlagAlreadySetStartsNoWatch) {
    // Stored before the preferences exist, so the watch has to start from the current state of the
    // lock; no change will arrive to set it off.
    group->setValue(Value(true), "audioDeviceInputLockEnabled");
    prefs = makePreferences();
    EXPECT_EQ(clock.pendingTimerCount() > 0, true);
    advance(0.3);
    EXPECT_TRUE(prefs->userHasEnabledAudioDeviceInputLockAtLeastOnce().wrappedValue());
    // The first instance has to be gone, and its pending main-queue work done, before the timers
    // are counted; otherwise its own timers would blur the comparison.
    prefs.reset();
    drainMain();
    const auto timersBefore = clock.pendingTimerCount();
    prefs = makePreferences();
    prefs->audioDeviceInputLockEnabled().setWrappedValue(false);
    prefs->audioDeviceInputLockEnabled().setWrappedValue(true);
    // The flag is already stored, so switching the lock off and on schedules nothing: the number
    // of pending timers is the same as before the second instance was made.
    EXPECT_EQ(clock.pendingTimerCount(), timersBefore);
}

// ---- Host Swap shared key ----

TEST_F(SyncedPreferencesTest, SharedKeyWaitsForTheFirstiCloudSyncThenIsMadeOnceAndKeptOutOfEverySuite) {
    prefs = makePreferences();
    // Guards the premise of the test: if the first synchronisation had already settled, the
    // refusal on the next line would prove nothing.
    ASSERT_TRUE(store->isCloudKVSInitialSyncPending());
    // No key is made while iCloud may still deliver one from another machine; a key made too early
    // would compete with it. The caller gets none and has to ask again later.
    EXPECT_EQ(prefs->ensureSharedMultiHostKey(), std::nullopt);
    EXPECT_TRUE(storedGroup().empty());
    advance(5); // the first synchronisation settles
    EXPECT_EQ(prefs->sharedMultiHostKey(), std::nullopt); // reading makes none
    const auto key = prefs->ensureSharedMultiHostKey();
    ASSERT_TRUE(key.has_value());
    // 43 characters of a 64-letter alphabet are what 32 bytes take in unpadded URL-safe Base64:
    // 256 bits at 6 bits each is 42.67, rounded up.
    EXPECT_EQ(key->size(), 43u);
    EXPECT_EQ(key->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    EXPECT_EQ(prefs->ensureSharedMultiHostKey(), key);
    EXPECT_EQ(prefs->sharedMultiHostKey(), key);
    // The suite and the iCloud store hold a change counter, never the key.
    const auto stored = storedGroup();
    // Stops the test when the key is missing, since the next line dereferences the pointer.
    ASSERT_NE(stored.find("sharedMultiHostKey"), nullptr);
    EXPECT_TRUE(stored.find("sharedMultiHostKey")->integerValue().has_value());
    EXPECT_TRUE(cloud->value("sharedMultiHostKey")->integerValue().has_value());
    std::ifstream file(group->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Searching the raw bytes of the file finds the key wherever it might have ended up, also
    // under a name that this test does not look at.
    EXPECT_EQ(bytes.find(*key), std::string::npos);
}

// Values found as plain text under the two secret rows are taken over when the preferences are
// made or first read, and the suite is left with integers in their place. The single key and the
// list of paired keys are both covered.
TEST_F(SyncedPreferencesTest, AKeyStoredInTheClearMovesIntoTheKeychainOnce) {
    // Written straight to the suite and before the preferences are made, because a write through
    // the preference would go to the keychain.
    group->setValue(Value(std::string("legacy-key")), "sharedMultiHostKey");
    Value::Array paired;
    paired.push_back(Value(std::string("peer-key")));
    group->setValue(Value(paired), "pairedMultiHostKeys");
    prefs = makePreferences();
    EXPECT_EQ(prefs->sharedMultiHostKey(), "legacy-key");
    EXPECT_EQ(prefs->pairedMultiHostKeysStorage().wrappedValue(), std::vector<std::string>{"peer-key"});
    const auto stored = storedGroup();
    EXPECT_TRUE(stored.find("sharedMultiHostKey")->integerValue().has_value());
    EXPECT_TRUE(stored.find("pairedMultiHostKeys")->integerValue().has_value());
    // Another instance reads the keys from the keychain.
    prefs.reset();
    // The suite now holds only an integer for this row, so a correct list here can only have come
    // through the keychain that both instances share.
    prefs = makePreferences();
    EXPECT_EQ(prefs->pairedMultiHostKeysStorage().wrappedValue(), std::vector<std::string>{"peer-key"});
}

// ---- Two processes ----

namespace {

// Null in an ordinary run, where the variable is not set; the child test then skips itself.
// runChild passes it as an environment entry.
const char* childRole() { return std::getenv("WEXLO_PREFS_CHILD_ROLE"); }

} // namespace

// Runs in the child: does what its role says on the parent's files.
TEST_F(SyncedPreferencesTest, Child) {
    if (!isChild() || !childRole()) GTEST_SKIP() << "runs only as a child";
    // Lets the first iCloud synchronisation settle in the child's own manual clock; without it the
    // key role would get no key.
    advance(5);
    prefs = makePreferences();
    const std::string role = childRole();
    if (role == "count") {
        // The child has its own entry, which the map creates at zero, so the result is 1. The
        // parent's entry must survive, which it does only if the change is applied to what the
        // file holds.
        prefs->connectionCountsPerDeviceID().modify([](auto& counts) { counts["child-device"] += 1; });
        prefs->inputLockedAudioDeviceUID().setWrappedValue(std::nullopt);
    } else if (role == "key") {
        const auto key = prefs->ensureSharedMultiHostKey();
        ASSERT_TRUE(key.has_value());
        // The stream is a temporary, closed at the end of this statement. The file is therefore
        // complete before the process ends without running exit handlers.
        std::ofstream(root() / "child-key") << *key;
    }
    // Ends without exit handlers: the store's watcher thread may still be
    // delivering, and must not meet statics that exit has taken apart.
    WexTesting::endWriter(::testing::Test::HasFailure());
}

TEST_F(SyncedPreferencesTest, AnotherProcesssChangesReachThisOneWithOriginLocalAndBothMapEntriesStay) {
    prefs = makePreferences();
    prefs->inputLockedAudioDeviceUID().setWrappedValue(std::string("mic"));
    prefs->connectionCountsPerDeviceID().modify([](auto& counts) { counts["parent-device"] = 3; });
    // The change comes from another process and may be delivered on another thread than the
    // test's, so both the observer and the final comparison take the lock before touching the
    // vector.
    WexBase::UnfairLock lock;
    std::vector<Origin> origins;
    // Observing starts after the parent's own write, so the one origin expected at the end belongs
    // to the child's change.
    auto token = prefs->connectionCountsPerDeviceID().observeChanges([&](const auto& change) {
        WexBase::UnfairLockGuard guard(lock);
        origins.push_back(change.origin);
    });
    const auto status = runChild("SyncedPreferencesTest.Child", {"WEXLO_PREFS_CHILD_ROLE=count"});
    ASSERT_TRUE(status.exited() && status.value == 0);
    // The child has ended, but the news of its write arrives later through the watcher, hence the
    // wait instead of a direct comparison.
    EXPECT_TRUE(eventually([&] { return prefs->connectionCountsPerDeviceID().wrappedValue().size() == 2; }));
    EXPECT_EQ(prefs->connectionCountsPerDeviceID().wrappedValue(),
              (std::map<std::string, std::int64_t>{{"child-device", 1}, {"parent-device", 3}}));
    // An erased key has to travel as well: the parent still holds "mic" until it learns that the
    // key is gone.
    EXPECT_TRUE(eventually([&] { return !prefs->inputLockedAudioDeviceUID().wrappedValue().has_value(); }));
    {
        WexBase::UnfairLockGuard guard(lock);
        EXPECT_EQ(origins, std::vector<Origin>{Origin::local});
    }
    token.cancel();
}

// Making the key is a check followed by a write, so two processes could each find none and make
// their own. Both must end with the same one, whichever comes first.
TEST_F(SyncedPreferencesTest, TwoProcessesAskingForTheSharedKeyAtOnceGetOneKey) {
    advance(5);
    prefs = makePreferences();
    std::optional<std::string> parentKey;
    // The child runs from a thread because runChild returns only once it has ended; the parent can
    // then ask for the key in the meantime. The status is dropped, but a failed child shows up
    // below as an empty or missing key file.
    std::thread child([&] { (void)runChild("SyncedPreferencesTest.Child", {"WEXLO_PREFS_CHILD_ROLE=key"}); });
    parentKey = prefs->ensureSharedMultiHostKey();
    // Joined before the file is opened, since the child writes it only after it has its key.
    child.join();
    std::ifstream file(root() / "child-key");
    std::string childKey;
    file >> childKey;
    ASSERT_TRUE(parentKey.has_value());
    EXPECT_EQ(childKey, *parentKey);
}

// modify has to cover reading, changing and storing as one step. If two threads started from the
// same old map, one of the two changes would be lost and a count would fall below 4 times 25,
// which is 100.
TEST_F(SyncedPreferencesTest, InPlaceChangesFromSeveralThreadsLoseNoUpdate) {
    prefs = makePreferences();
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 4; ++writer) {
        // The writer number is captured by value, because the loop goes on changing it while the
        // threads run.
        writers.emplace_back([&, writer] {
            for (int index = 0; index < 25; ++index) {
                prefs->connectionCountsPerDeviceID().modify(
                    [&](auto& counts) { counts["device-" + std::to_string(writer) + "-" + std::to_string(index)] = index; });
                // All threads append to one entry, which is the harder case: the distinct keys
                // above test the map, this tests a value built on its own previous content. One
                // lost append leaves 99 characters.
                prefs->hostSpecificPeripheralIDs().modify([&](auto& ids) { ids["shared"] += "x"; });
            }
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(prefs->connectionCountsPerDeviceID().wrappedValue().size(), 100u);
    EXPECT_EQ(prefs->hostSpecificPeripheralIDs().wrappedValue().at("shared").size(), 100u);
    // The suite is compared too, so the last stored map is as complete as the one in memory.
    EXPECT_EQ(group->dictionaryForKey("cc3")->size(), 100u);
}

// A stored value is used only if its kind and its number belong to the enumeration. Here four rows
// hold integers that are no case of theirs, one holds an integer where a string belongs, and one a
// string that cannot be read.
TEST_F(SyncedPreferencesTest, EnumerationsStoredWithAWrongKindOrValueReadAsTheirDefaults) {
    group->setValue(I(6), "mainMenuBarIconStyle");
    group->setValue(I(2), "mainMenuBarIconBehavior");
    group->setValue(I(20), "nowPlayingSkipInterval");
    group->setValue(I(3), "preferredPlatterPosition");
    group->setValue(I(1), "nowPlayingHUDStyle");
    group->setValue(S("dark"), "preferredProxCardAppearance");
    // Made after the bad values are stored, so this covers the first reading; the second half
    // covers changes that arrive while the instance lives.
    prefs = makePreferences();
    EXPECT_EQ(prefs->dashboardStatusItemIconStyle().wrappedValue(), WexCore::DashboardStatusItemIconStyle::app);
    EXPECT_EQ(prefs->dashboardStatusItemBehavior().wrappedValue(), WexCore::DashboardStatusItemBehavior::showDeviceList);
    EXPECT_EQ(prefs->nowPlayingSkipInterval().wrappedValue(), WexCore::NowPlayingSkipInterval::skip15Seconds);
    EXPECT_EQ(prefs->platterPosition().wrappedValue(), WexCore::PlatterPosition::left);
    EXPECT_EQ(prefs->nowPlayingHUDStyle().wrappedValue(), WexCore::NowPlayingHUDStyle::compact);
    // An optional row has no default case to fall back to, so an unreadable value reads as none.
    EXPECT_EQ(prefs->preferredProxCardAppearance().wrappedValue(), std::nullopt);
    // A readable value arriving later is taken; an unreadable one is ignored.
    group->setValue(I(30), "nowPlayingSkipInterval");
    drainMain();
    EXPECT_TRUE(eventually([&] {
        return prefs->nowPlayingSkipInterval().wrappedValue() == WexCore::NowPlayingSkipInterval::skip30Seconds;
    }));
    group->setValue(I(45), "nowPlayingSkipInterval");
    drainMain();
    // The earlier 30 stays and is not replaced by the default of 15: an unreadable change leaves
    // the current value alone, unlike an unreadable value at the start.
    EXPECT_EQ(prefs->nowPlayingSkipInterval().wrappedValue(), WexCore::NowPlayingSkipInterval::skip30Seconds);
}
