// The values the core framework's types start from, so that loggers,
// queues, intervals, caches and flags are the same in every process: one
// row per (type, member), each read from a fresh instance.

#include "Preferences/RegistryPreferencesFixture.hpp"

#include "DiscoveryTestSupport.hpp"

#include "WexCore/BatteryAlerts/BatteryAlertsExporter.hpp"
#include "WexCore/BatteryAlerts/Legacy/LegacyBatteryAlertConfigurationForMigrationOnly.hpp"
#include "WexCore/BatteryAlerts/Legacy/LegacyMigrationLog.hpp"
#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/BatteryAlerts/Pre25BatteryAlertsMigration.hpp"
#include "WexCore/DeviceAssets/AssetCacheMonitor.hpp"
#include "WexCore/DeviceAssets/DeviceAssetManager.hpp"
#include "WexCore/DeviceAssets/DeviceLoopAssetFiltersDescriptor.hpp"
#include "WexCore/DeviceAssets/ModernDeviceBundle.hpp"
#include "WexCore/DeviceAssets/SplitDeviceLoopMetricsDescriptor.hpp"
#include "WexCore/Discovery/BluetoothStateManager.hpp"
#include "WexCore/Discovery/CoreBluetoothBLECentral.hpp"
#include "WexCore/Discovery/FindMyPeer.hpp"
#include "WexCore/Discovery/PairingIdentitiesManager.hpp"
#include "WexCore/Discovery/ScanRecords.hpp"
#include "WexCore/Discovery/ZorPodsCaseEngagementDetector.hpp"
#include "WexCore/Feeds/BluetoothHIDClient.hpp"
#include "WexCore/Feeds/ChargingCaseEnrollmentSession.hpp"
#include "WexCore/Feeds/EmptyDeviceRegistry.hpp"
#include "WexCore/Feeds/HeadsetDeviceRegistry.hpp"
#include "WexCore/Feeds/MobileDeviceFeed.hpp"
#include "WexCore/HostSwap/HostSwapTransferOperation.hpp"
#include "WexCore/Preferences/AppGroupLibrary.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "mobile-device-client/Device/MobileDeviceLog.hpp"

#include "platform/bluetooth/le/ReplayCentral.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace PreferencesTesting;
using namespace WexCore;

namespace {

// One row pairs the text a member should start with and a callable that reads the real value. type
// and member only name the row in a failure message.
struct InitialValue {
    const char* type;
    const char* member;
    std::string expected;
    // Called in the loop at the end of the test, not while the table is built, so an object made
    // inside it lives only as long as its own check.
    std::function<std::string()> actual;
};

// A string literal passed to shownValue would land here, because pointer to bool is a standard
// conversion and outranks any conversion to a class type. Rows that already hold text should
// therefore return it directly.
std::string shownValue(bool value) { return value ? "true" : "false"; }
// Gives the same "subsystem / category" form that coreLogger builds, so the two must change
// together.
std::string shownValue(const platform::log::Logger& logger) { return logger.subsystem() + " / " + logger.category(); }
// Disk loggers also show their prefix. The brackets are printed even when there is none, so a row
// expecting "[]" checks that the prefix is missing or empty.
std::string shownValue(const WexFoundation::DiskLog& logger) {
    return logger.subsystem() + " / " + logger.category() + " / [" + logger.prefix().value_or("") + "]";
}
template <class T>
std::string presence(const std::optional<T>& value) {
    // Tells only whether a value is held, never which one, so T needs no formatter and no
    // comparison.
    return value ? "present" : "nothing";
}

// Takes the identifier from the build identity instead of spelling it out, so the expected logger
// names hold for whichever identifier the build carries.
std::string coreLogger(const char* category) { return WexBase::BuildIdentity::identifier("WexCore") + " / " + category; }

// Adds no state of its own; the preferences, the standard defaults and the root folder used below
// come from the base fixture.
class CoreInitialValuesTest : public RegistryPreferencesTest {};

} // namespace

// Objects that need collaborators are built first, as locals. Several rows capture them by
// reference, so they have to outlive the table, and nothing between here and the loop may start or
// activate them, or the rows would no longer see starting values.
TEST_F(CoreInitialValuesTest, EveryTypeStartsFromItsDocumentedValues) {
    using Legacy = LegacyBatteryAlertConfigurationForMigrationOnly;
    // The logger, migrations and activated rows share this one storage object, and none of them
    // changes it.
    const auto storage = prefs->batteryAlerts();
    // Has to come before the central is made, because the options below read the preference once,
    // at that point. With true stored here, the "true" in the currentScanParameters row shows that
    // the preference's value was carried through.
    prefs->isLowPowerProximityEnabled().setWrappedValue(true);
    // Both the replay central and the options refer to this clock, so it is declared before them
    // and destroyed after the local pointer to the central.
    platform::dispatch::ManualClock replayClock;
    // The replay central gets an empty list of lines, so there is no recorded traffic that could
    // alter the scan parameters, and device knowledge is kept in memory.
    const auto central = CoreBluetoothBLECentral::make(
        std::make_shared<WexCoreTesting::RecordingIdentityManager>(),
        std::make_shared<platform::bluetooth::le::ReplayCentral>(std::vector<platform::bluetooth::le::ReplayLine>{},
                                                                 replayClock),
        {.standardDefaults = standard.get(),
         .clock = &replayClock,
         .lowPowerMode = prefs->isLowPowerProximityEnabled().wrappedValue(),
         .knowledge = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>()});
    // The factory yields a null central and activation is refused, so the powerState row expects
    // nothing to have been reported.
    BluetoothStateManager stateManager({.makeBackend = [] { return std::shared_ptr<platform::bluetooth::le::Central>(); },
                                        .queue = platform::dispatch::mainQueue(),
                                        .mayActivate = [] { return false; },
                                        .isVirtualMachine = [] { return false; }});

    // Only made, never started in this test: the callable arguments are left at their defaults and
    // the registry is the empty one, so the row reads the phase before any enrollment step.
    const auto enrollment = ChargingCaseEnrollmentSession::make(
        {}, {}, std::make_shared<EmptyDeviceRegistry>(), std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>(),
        {});

    // The asset cache folder lies under the fixture's root, which keeps the test away from a real
    // user's cache. The monitor is given default process roles, with none switched on here.
    const auto assetManager = DeviceAssetManager::make(
        WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider()),
        {.assetCacheURL = root() / "Assets", .monitor = AssetCacheMonitor::make({.roles = WexFoundation::ProcessRoles{}})});

    // Expected texts are worked out while this list is built, actual ones later in the loop. A new
    // type needs one more row, with [&] in its lambda only if it reads one of the locals above.
    const std::vector<InitialValue> rows = {
        // Battery alerts
        {"BatteryAlertsExporter", "logger", coreLogger("BatteryAlertsExporter"),
         [] { return shownValue(BatteryAlertsExporter::logger()); }},
        {"LegacyBatteryAlertConfigurationForMigrationOnly.AlertStyle", "macOS", "macOS, no custom settings",
         [] {
             // The style is read once and both halves of the text come from it. Any visual style
             // other than macOS is shown as "wexlo", so the comparison fails for every other
             // value.
             const auto style = Legacy::AlertStyle::macOS();
             return std::string(style.visualStyle == Legacy::AlertStyle::VisualStyle::macOS ? "macOS" : "wexlo") +
                    (style.customSettings ? ", custom settings" : ", no custom settings");
         }},
        {"LegacyBatteryAlertConfigurationForMigrationOnly.AlertStyle", "customSettings", "nothing",
         [] { return presence(Legacy::AlertStyle{}.customSettings); }},
        {"LegacyBatteryAlertConfigurationForMigrationOnly", "lowBatteryAlertStyle", "macOS",
         [] { return Legacy::make({}, {}).lowBatteryAlertStyle() == Legacy::AlertStyle::macOS() ? "macOS" : "other"; }},
        {"ModernBatteryAlertsStorage", "logger", WexBase::BuildIdentity::identifier("WexCore") + " / BatteryAlerts / []",
         [&] { return shownValue(storage->logger()); }},
        {"ModernBatteryAlertsStorage", "migrations", "Pre25BatteryAlertsMigration",
         [&] {
             // Joining the names checks their number and order as well: a second migration called
             // B would give "Pre25BatteryAlertsMigration, B" and fail the row.
             std::string names;
             // The separator is chosen while names is still empty for the first migration, so no
             // comma leads the text.
             for (const auto& migration : storage->migrations()) names += (names.empty() ? "" : ", ") + migration->name();
             return names;
         }},
        {"ModernBatteryAlertsStorage", "activated", "false", [&] { return shownValue(storage->isActivated()); }},
        {"Pre25BatteryAlertsMigration", "logger", coreLogger("Pre25BatteryAlertsMigration"),
         [] { return shownValue(legacyMigrationLogger()); }},
        {"Pre25BatteryAlertsMigration", "ranDefaultsKey", "Pre25BatteryAlertsMigration-ran",
         [] { return std::string(Pre25BatteryAlertsMigration::ranDefaultsKey); }},
        {"Pre25BatteryAlertsMigration", "legacyFileURL", (appGroupLibraryURL() / "SyncedPlists/BatteryAlerts.plist").string(),
         [] { return Pre25BatteryAlertsMigration().legacyFileURL().string(); }},
        // Device feeds
        {"HeadsetDeviceRegistry", "indexes", "0 entries", [] { return fmt::format("{} entries", HeadsetDeviceRegistry().count()); }},
        {"DeviceChanges", "headsetScanSource", "nothing", [] { return presence(DeviceChanges{}.headsetScanSource); }},
        {"BluetoothHIDClient", "logger", coreLogger("BluetoothHIDClient"), [] { return shownValue(BluetoothHIDClient::logger()); }},
        {"BluetoothHIDClient", "minIntervalBetweenForcedRefreshes", "60 s",
         [] { return fmt::format("{} s", BluetoothHIDClient::minIntervalBetweenForcedRefreshes.count()); }},
        {"MobileDeviceFeed", "logger",
         WexIMDClient::mobileDeviceLog().subsystem() + " / " + WexIMDClient::mobileDeviceLog().category() + " / [WexCore-Feed]",
         [] { return shownValue(MobileDeviceFeed::logger()); }},
        {"ChargingCaseEnrollmentSession", "phase, latestChargingCaseState", "idle, nothing",
         [&] {
             // Phase and charging case state are read inside one block on the main queue, so no
             // other work on that queue can come between the two reads.
             return platform::dispatch::mainQueue().sync(
                 [&] { return enrollment->phase().description() + ", " + presence(enrollment->latestChargingCaseState()); });
         }},
        {"ChargingCaseEnrollmentSession.StateEntry", "id", "random, one per entry",
         [] {
             // Two entries are needed, since a single one could not tell a random id from a
             // constant default.
             const ChargingCaseEnrollmentSession::StateEntry first, second;
             // The first comparison rules out a shared constant, the second an id left at its
             // value-initialized bytes.
             return first.id != second.id && first.id != WexBase::UUID(WexBase::UUID::Bytes{}) ? "random, one per entry" : "fixed";
         }},
        // Bluetooth LE discovery
        {"ZorPodsCaseEngagementDetector", "heuristicVersion", "1",
         [] { return std::to_string(ZorPodsCaseEngagementDetector::heuristicVersion); }},
        {"FindMyPeer", "userIdentifier", "nothing", [] { return presence(FindMyPeer{}.userIdentifier); }},
        {"ProximityPairingAdvertisementInfo", "mfgData, advertisement, pairingInfo", "nothing, nothing, nothing",
         [] {
             // Default-initialized on purpose: the three optionals must be empty without any help
             // from the caller.
             const ProximityPairingAdvertisementInfo info;
             return presence(info.mfgData) + ", " + presence(info.advertisement) + ", " + presence(info.pairingInfo);
         }},
        {"CoreBluetoothBLECentral", "currentScanParameters",
         "no reasons, low power from the preference: true, no priority devices, any advertisement: false",
         [&] {
             // One copy of the parameters feeds all four parts of the text, so they describe the
             // same moment.
             const auto parameters = central->currentScanParameters();
             return fmt::format("{}, low power from the preference: {}, {}, any advertisement: {}",
                                parameters.aggressiveReasons.empty() ? "no reasons" : "reasons",
                                shownValue(parameters.lowPowerMode),
                                parameters.priorityDeviceIDs.empty() ? "no priority devices" : "priority devices",
                                shownValue(parameters.allowAnyDovezAdvertisementType));
         }},
        {"PairingIdentitiesManager", "cacheInvalidatingNotifications", "com.dovez.bluetooth.pairing",
         [] { return std::string(PairingIdentitiesManager::pairingNotification); }},
        {"BluetoothStateManager", "powerState", "nothing", [&] { return presence(stateManager.powerState()); }},
        // Device artwork
        {"ModernDeviceBundle", "logger", coreLogger("ModernDeviceBundle"),
         [] { return shownValue(ModernDeviceBundle::logger()); }},
        {"DeviceAssetManager", "diskLog", WexBase::BuildIdentity::identifier("WexCore") + " / DeviceAssets / [DeviceAssetManager]",
         [] { return shownValue(DeviceAssetManager::diskLog()); }},
        {"DeviceAssetManager", "logger", WexBase::BuildIdentity::identifier("WexCore.AssetManagement") + " / DeviceAssetManager",
         [] { return shownValue(DeviceAssetManager::logger()); }},
        {"DeviceAssetManager", "bundleCache", "0 entries",
         [&] { return fmt::format("{} entries", assetManager->bundleCacheCount()); }},
        // Nothing until loaded, and construction loads it.
        {"DeviceAssetManager", "manifest (once constructed)", "present",
         [&] { return presence(assetManager->manifest()); }},
        {"DeviceLoopAssetFiltersDescriptor", "color", "nothing",
         [] { return presence(DeviceLoopAssetFiltersDescriptor{}.color); }},
        {"SplitDeviceLoopMetricsDescriptor", "buds, chargingCase", "0 0 0 0, 0 0 0 0",
         [] {
             // Nothing is assigned, so the zeros in the expected text have to come from the type's
             // own default initializers.
             const SplitDeviceLoopMetricsDescriptor metrics;
             const auto shown = [](const SplitDeviceLoopMetricsDescriptor::PartMetrics& part) {
                 // The sides go clockwise from the top, and the row's eight numbers are read in
                 // that order, buds first and then the charging case.
                 return fmt::format("{} {} {} {}", part.top, part.right, part.bottom, part.left);
             };
             return shown(metrics.buds) + ", " + shown(metrics.chargingCase);
         }},
        {"SplitDeviceLoopMetricsDescriptor", "assetSize", "1050 x 1086",
         [] {
             const SplitDeviceLoopMetricsDescriptor metrics;
             return fmt::format("{} x {}", metrics.assetSize.width, metrics.assetSize.height);
         }},
        // Host Swap
        {"HostSwapTransferOperation", "maximumLocalAcquisitionRetryCount", "3",
         [] { return std::to_string(HostSwapTransferOperation::maximumLocalAcquisitionRetryCount); }},
        {"HostSwapTransferOperation", "state, isFinished, hasReleasedLocalPeripheral", "waitingForRemoteHost, false, false",
         [] {
             // Unlike the enrollment session, this operation is made inside the row and gets a
             // coordinator of its own. It is never started, so the state is the one it was
             // constructed with.
             const auto operation = HostSwapTransferOperation::make({}, HostSwapPeripheralAcquisitionCoordinator::make());
             // All three properties are read in one block on the main queue, which keeps them
             // consistent with each other.
             return platform::dispatch::mainQueue().sync([&] {
                 return fmt::format("{}, {}, {}", operation->state().description(), shownValue(operation->isFinished()),
                                    shownValue(operation->hasReleasedLocalPeripheral()));
             });
         }},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run lists every wrong value by type
    // and member. An exception from a row, however, ends the test and leaves later rows unchecked.
    for (const auto& row : rows) EXPECT_EQ(row.actual(), row.expected) << row.type << "." << row.member;
}
