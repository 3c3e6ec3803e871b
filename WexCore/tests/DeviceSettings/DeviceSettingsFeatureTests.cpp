// Which device-settings features a device supports: the record's own
// nature first, then the context (the manager's connection rule against a
// fake BlueZ on a private system bus).

#include "WexCore/DeviceSettings/DeviceSettingsContext.hpp"
#include "WexCore/DeviceSettings/DeviceSettingsFeatureEvaluator.hpp"
#include "WexCore/DeviceSettings/DeviceSettingsManager.hpp"

#include "WexClassic/Host/BluetoothHost.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "platform/bluetooth/classic/ClassicBluetooth.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace WexCore;
using WexFoundation::DeviceDescription;
using WexFoundation::DeviceKind;
using Feature = DeviceSettingsFeature;
using Status = DeviceSettingsFeatureSupportStatus;

namespace {

// The id that the evaluator's callback returns in these tests; a record of host kind with this id
// stands for this computer.
constexpr const char* kThisHost = "THIS-HOST";

// The defaults describe a device that is not this computer, has no marketing name and has no
// address. A test of the connection rule must therefore pass an address, or the device counts as
// disconnected.
DeviceDescription settingsRecord(DeviceKind kind, std::string model, std::string name = "Device",
                         std::optional<std::string> marketingName = std::nullopt,
                         std::optional<WexBase::Data> address = std::nullopt, std::string id = "A1") {
    DeviceDescription description;
    description.id = std::move(id);
    description.kind = kind;
    description.model = std::move(model);
    description.name = std::move(name);
    description.marketingName = std::move(marketingName);
    description.address = std::move(address);
    return description;
}

// A context with a fixed answer that counts how often it was asked.
class CountingSettingsContext : public DeviceSettingsContext {
public:
    // An empty answer means the context has no opinion; a status is handed back unchanged for
    // whatever feature and device are asked about.
    explicit CountingSettingsContext(std::optional<Status> answer) : answer_(std::move(answer)) {}
    std::optional<Status> overrideSupportStatus(Feature, const DeviceDescription&) override {
        // Counted before answering, so a test can tell a context that was not consulted from one
        // whose answer was ignored.
        ++asked;
        return answer_;
    }
    int asked = 0;

private:
    std::optional<Status> answer_;
};

// Holds just enough knowledge to separate the battery-alert rules. Device1,1 can alert for its
// main battery and Device1,2 for its case, while Device1,3 has no entry and is refused by name.
std::shared_ptr<WexFoundation::InMemoryDeviceKnowledgeManager> settingsKnowledge() {
    WexFoundation::DeviceCharacteristicsMap map;
    // Being on this list is what makes DovezTV14,1 a TV: the stats row gives it headset kind and
    // still expects the refusal for having no battery.
    map.dovezTVModels = {"DovezTV14,1"};
    WexFoundation::BatteryAlertCapability capability;
    // One alert is enough to make a capability count; no other alert is filled in.
    capability.lowBattery = WexFoundation::BatteryAlertCapability::Alert{WexFoundation::FiniteDouble(0.2)};
    map.batteryAlertCapabilities = std::map<std::string, WexFoundation::BatteryAlertCapability>{
        {"headset-Device1,1-main", capability},       // a plain headset
        {"headset-Device1,2-case", capability},       // only its case can alert
        {"mac-iMac21,1-main", capability},            // the knowledge would allow it, the model rule refuses
        {"accessory-DovezTV14,1-main", capability},   // the same for a TV
    };
    return std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>(map);
}

} // namespace

TEST(DeviceSettingsFeature, RawValuesOrderConnectionNeedsAndDisconnectedTexts) {
    // One row per feature, in the order of allCases(), since the loop compares the two by index.
    struct Row {
        Feature feature;
        std::int64_t raw;
        bool needsConnection;
        // The %@ is where the device's name goes: with "Other buds" the headset-settings text
        // becomes "Other buds must be connected before you can change its settings." Features that
        // need no connection have an empty format.
        const char* format;
    };
    const Row rows[] = {
        {Feature::favorite, 0, false, ""},
        {Feature::pinnedDevice, 1, false, ""},
        {Feature::stats, 2, false, ""},
        {Feature::info, 3, true, "%@ must be connected for the device information panel to be opened."},
        {Feature::headsetSettings, 4, true, "%@ must be connected before you can change its settings."},
        {Feature::batteryAlerts, 5, false, ""},
    };
    // Has to end the test on a mismatch, because the loop indexes allCases() by the number of
    // rows.
    ASSERT_EQ(DeviceSettingsFeatures::allCases().size(), std::size(rows));
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        const auto& row = rows[index];
        EXPECT_EQ(DeviceSettingsFeatures::allCases()[index], row.feature);
        EXPECT_EQ(WexFoundation::rawValue(row.feature), row.raw);
        // The way back from the number must give the same feature, so renumbering one side alone
        // fails here.
        EXPECT_EQ(WexFoundation::fromRawValue<Feature>(row.raw), row.feature);
        EXPECT_EQ(DeviceSettingsFeatures::requiresDeviceConnection(row.feature), row.needsConnection) << row.raw;
        EXPECT_EQ(DeviceSettingsFeatures::localizedDeviceDisconnectedMessageFormat(row.feature), row.format) << row.raw;
    }
    // One past the last raw value and one below the first: numbers outside 0 to 5 give no feature
    // instead of an invalid enum value.
    EXPECT_EQ(WexFoundation::fromRawValue<Feature>(6), std::nullopt);
    EXPECT_EQ(WexFoundation::fromRawValue<Feature>(-1), std::nullopt);
}

TEST(DeviceSettingsFeature, StatusesCompareAndHashByCaseAndReason) {
    const std::hash<Status> hash;
    EXPECT_EQ(Status::supported(), Status::supported());
    EXPECT_EQ(Status::notSupported("a"), Status::notSupported("a"));
    // The reason takes part in equality, so two refusals with different texts are different
    // statuses.
    EXPECT_NE(Status::notSupported("a"), Status::notSupported("b"));
    // A refusal with an empty reason is still a refusal; the case must be compared and not only
    // the text.
    EXPECT_NE(Status::supported(), Status::notSupported(""));
    // Equal statuses must hash alike, or lookups in unordered containers would miss them.
    EXPECT_EQ(hash(Status::notSupported("a")), hash(Status::notSupported("a")));
    // The standard allows unequal values to share a hash; this checks that the case goes into it
    // as well as the reason, since the texts alone would not tell these two apart.
    EXPECT_NE(hash(Status::supported()), hash(Status::notSupported("")));
}

// The first stage, feature by feature; a device the record allows is put to
// the context, whose refusal then shows.
TEST(DeviceSettingsFeatureEvaluator, DecidesFromTheRecordFirstAndAsksTheContextOnlyForWhatItAllows) {
    // The second argument is a callback that supplies this computer's id, which the pinning rule
    // compares with the record's id.
    DeviceSettingsFeatureEvaluator evaluator(settingsKnowledge(), [] { return std::string(kThisHost); });
    // No record rule uses this reason, so seeing it in a result proves that the context gave the
    // answer.
    const Status fromContext = Status::notSupported("context");
    const char* favoriteText = "Only headsets can be set as the favorite device.";
    const char* batteryText = "This device doesn't have a battery.";
    struct Row {
        const char* what;
        Feature feature;
        DeviceDescription device;
        std::optional<Status> expected; // none: the context's answer
    };
    // Several rows differ in one point to show what a rule depends on. Pinning is refused only for
    // host kind together with this computer's id; either one alone goes on to the context. An
    // iMac21,1 recorded as an accessory passes for stats but is refused for alerts, where the
    // model counts whatever the kind. A capability for the case alone is enough for alerts, and
    // the refusal text prefers the marketing name to the name.
    const Row rows[] = {
        {"headset favourite", Feature::favorite, settingsRecord(DeviceKind::headset, "Device1,1"), std::nullopt},
        {"mobile favourite", Feature::favorite, settingsRecord(DeviceKind::mobile, "iPhone1,1"), Status::notSupported(favoriteText)},
        {"accessory favourite", Feature::favorite, settingsRecord(DeviceKind::accessory, "Mouse"), Status::notSupported(favoriteText)},
        {"host favourite", Feature::favorite, settingsRecord(DeviceKind::host, "Mac1,1"), Status::notSupported(favoriteText)},
        {"mac favourite", Feature::favorite, settingsRecord(DeviceKind::mac, "Mac1,1"), Status::notSupported(favoriteText)},
        {"this computer pinned", Feature::pinnedDevice, settingsRecord(DeviceKind::host, "Mac1,1", "Me", {}, {}, kThisHost),
         Status::notSupported("This computer is always visible on the list so there's no need to pin it.")},
        {"another host pinned", Feature::pinnedDevice, settingsRecord(DeviceKind::host, "Mac1,1", "Other", {}, {}, "OTHER"),
         std::nullopt},
        {"this id under mac kind pinned", Feature::pinnedDevice, settingsRecord(DeviceKind::mac, "Mac1,1", "Me", {}, {}, kThisHost),
         std::nullopt},
        {"TV stats under any kind", Feature::stats, settingsRecord(DeviceKind::headset, "DovezTV14,1"), Status::notSupported(batteryText)},
        {"battery-less host stats", Feature::stats, settingsRecord(DeviceKind::host, "iMac21,1"), Status::notSupported(batteryText)},
        {"battery-less mac stats", Feature::stats, settingsRecord(DeviceKind::mac, "Macmini9,1"), Status::notSupported(batteryText)},
        {"battery-less model as accessory stats", Feature::stats, settingsRecord(DeviceKind::accessory, "iMac21,1"), std::nullopt},
        {"headset stats", Feature::stats, settingsRecord(DeviceKind::headset, "Device1,1"), std::nullopt},
        {"info always refused", Feature::info, settingsRecord(DeviceKind::headset, "Device1,1"), Status::notSupported("Not implemented")},
        {"headset settings", Feature::headsetSettings, settingsRecord(DeviceKind::headset, "Device1,1"), std::nullopt},
        {"mobile settings", Feature::headsetSettings, settingsRecord(DeviceKind::mobile, "iPhone1,1"),
         Status::notSupported("Only headsets support settings.")},
        {"battery-less model as accessory alerts", Feature::batteryAlerts, settingsRecord(DeviceKind::accessory, "iMac21,1"),
         Status::notSupported(batteryText)},
        {"battery-less model as host alerts", Feature::batteryAlerts, settingsRecord(DeviceKind::host, "iMac21,1"),
         Status::notSupported(batteryText)},
        {"TV alerts", Feature::batteryAlerts, settingsRecord(DeviceKind::accessory, "DovezTV14,1"), Status::notSupported(batteryText)},
        {"main alerts", Feature::batteryAlerts, settingsRecord(DeviceKind::headset, "Device1,1"), std::nullopt},
        {"case-only alerts", Feature::batteryAlerts, settingsRecord(DeviceKind::headset, "Device1,2"), std::nullopt},
        {"no capability, marketing name", Feature::batteryAlerts,
         settingsRecord(DeviceKind::headset, "Device1,3", "Bob's buds", std::string("ZorPods 9")),
         Status::notSupported("Battery alerts are not supported for ZorPods 9.")},
        {"no capability, no marketing name", Feature::batteryAlerts, settingsRecord(DeviceKind::headset, "Device1,3", "Bob's buds"),
         Status::notSupported("Battery alerts are not supported for Bob's buds.")},
    };
    for (const auto& row : rows) {
        // A new context for each row starts its count at zero.
        CountingSettingsContext refusing(fromContext);
        // For "headset favourite" the record has no objection, so the result is the context's
        // refusal; for "mobile favourite" it is the record's own text.
        EXPECT_EQ(evaluator.supportStatus(row.feature, row.device, refusing), row.expected.value_or(fromContext)) << row.what;
        // Zero when the record has decided and exactly one otherwise: the context must not be
        // asked needlessly or twice.
        EXPECT_EQ(refusing.asked, row.expected ? 0 : 1) << row.what;
        // A context without an opinion leaves what the record allows supported.
        CountingSettingsContext silent(std::nullopt);
        // The same row through the full path, which takes the context and the evaluator together
        // and turns two silent stages into supported.
        EXPECT_EQ(DeviceSettingsFeatures::supportStatus(row.feature, row.device, silent, evaluator),
                  row.expected.value_or(Status::supported()))
            << row.what;
    }
}

namespace {

// Runs a real manager and Bluetooth host against the fake bus, with one connected and one
// disconnected device. Members are built in the order declared and destroyed in reverse, so the
// order below is part of the setup.
class DeviceSettingsManagerRule : public ::testing::Test {
protected:
    DeviceSettingsManagerRule() {
        fake.addAdapter();
        connected = fake.addDevice("10:00:00:00:00:01", "Buds");
        fake.addDevice("10:00:00:00:00:02", "Other buds");
        // Only the first device is switched to connected; the second stays known to the bus but
        // disconnected.
        fake.update(connected, "org.bluez.Device1", {{"Connected", sdbus::Variant(true)}});
        // The change reaches the host over the bus after update() returns, so without this wait a
        // test could still see the device as disconnected. EXPECT is used because ASSERT returns
        // from the function, which a constructor does not permit.
        EXPECT_TRUE(WexTesting::BluezFake::eventually([&] { return host->isDeviceConnected(kConnected); }));
    }

    const WexFoundation::WCBluetoothAddress kConnected{"10:00:00:00:00:01"};
    // Declared before the host, which connects to the bus while it is being built and must be
    // destroyed before the fake.
    WexTesting::BluezFake fake;
    std::string connected;
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> defaults = platform::defaults::Defaults::open("group", folder.path());
    platform::dispatch::DispatchQueue mainQueue{"main"};
    // Uses the defaults and the queue declared above, so both have to exist before this line and
    // outlive the host.
    std::shared_ptr<WexClassic::BluetoothHost> host = WexClassic::BluetoothHost::make(
        std::make_shared<platform::bluetooth::classic::BluezClassicBluetooth>(platform::bluetooth::BluezObjectManager::connect()),
        *defaults, mainQueue);
    std::shared_ptr<DeviceSettingsManager> manager = DeviceSettingsManager::make({.host = host});
};

} // namespace

TEST_F(DeviceSettingsManagerRule, WithholdsConnectionFeaturesFromOtherMakersAndDisconnectedDevices) {
    const WexBase::Data connectedBytes = kConnected.dataRepresentation();
    const WexBase::Data disconnectedBytes = WexFoundation::WCBluetoothAddress("10:00:00:00:00:02").dataRepresentation();
    // This address was not added to the fake, so the host has no record of it at all. It must be
    // treated like a disconnected device and not as an error.
    const WexBase::Data unknownBytes = WexFoundation::WCBluetoothAddress("10:00:00:00:00:99").dataRepresentation();
    const char* otherMakers = "This option is only available for Dovez and Beats headsets.";
    struct Row {
        const char* what;
        Feature feature;
        DeviceDescription device;
        // Empty means that the manager raises no objection, not that the feature is supported.
        std::optional<Status> expected;
    };
    // Two rules meet here. Vendor76 anywhere in the model, not just at its start, refuses the
    // features that need a connection. The last row has such a model and no address, yet passes,
    // because battery alerts need neither the maker nor the connection.
    const Row rows[] = {
        {"connected headset settings", Feature::headsetSettings,
         settingsRecord(DeviceKind::headset, "Device1,1", "Buds", {}, connectedBytes), std::nullopt},
        {"connected info", Feature::info, settingsRecord(DeviceKind::headset, "Device1,1", "Buds", {}, connectedBytes), std::nullopt},
        {"other maker, connected", Feature::headsetSettings,
         settingsRecord(DeviceKind::headset, "Vendor76-Device1,1", "Buds", {}, connectedBytes), Status::notSupported(otherMakers)},
        {"other-maker prefix inside the model", Feature::info,
         settingsRecord(DeviceKind::headset, "Classic-Vendor76-Device1,1", "Buds", {}, connectedBytes),
         Status::notSupported(otherMakers)},
        {"disconnected", Feature::headsetSettings,
         settingsRecord(DeviceKind::headset, "Device1,1", "Other buds", {}, disconnectedBytes),
         Status::notSupported("Other buds must be connected before you can change its settings.")},
        {"unknown to BlueZ", Feature::info, settingsRecord(DeviceKind::headset, "Device1,1", "Far buds", {}, unknownBytes),
         Status::notSupported("Far buds must be connected for the device information panel to be opened.")},
        {"no address", Feature::headsetSettings, settingsRecord(DeviceKind::headset, "Device1,1", "Old buds"),
         Status::notSupported("Old buds must be connected before you can change its settings.")},
        {"favourite needs no connection", Feature::favorite, settingsRecord(DeviceKind::headset, "Device1,1", "Old buds"), std::nullopt},
        {"alerts need no connection", Feature::batteryAlerts,
         settingsRecord(DeviceKind::headset, "Vendor76-Device1,1", "Old buds"), std::nullopt},
    };
    for (const auto& row : rows) {
        // Asks the manager directly and not through the evaluator, whose own rule refuses info
        // with "Not implemented" before a context is consulted.
        EXPECT_EQ(manager->overrideSupportStatus(row.feature, row.device), row.expected) << row.what;
    }
    EXPECT_TRUE(isConnectedToHost(settingsRecord(DeviceKind::headset, "Device1,1", "Buds", {}, connectedBytes), *host));
    // The name still matches the connected device, but without an address there is nothing to look
    // up, so the record counts as disconnected.
    EXPECT_FALSE(isConnectedToHost(settingsRecord(DeviceKind::headset, "Device1,1", "Buds"), *host));
}
