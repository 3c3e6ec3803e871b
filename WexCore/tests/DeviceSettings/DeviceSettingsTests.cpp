// A known device's settings read from and written to the preferences'
// registry and battery-alert storage, and the manager's availability
// notifications.

#include "../Preferences/RegistryPreferencesFixture.hpp"

#include "WexCore/DeviceSettings/DeviceSettings.hpp"
#include "WexCore/DeviceSettings/DeviceSettingsManager.hpp"
#include "WexCore/DeviceSettings/DiagnosticsService.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexClassic/Host/BluetoothHost.hpp"
#include "platform/bluetooth/TestSupport/NoClassicBluetooth.hpp"
#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <gtest/gtest.h>

using namespace WexCore;
using WexFoundation::DeviceDescription;
using WexFoundation::DeviceKind;

namespace {

using WexTesting::NoClassicBluetooth;

class DeviceSettingsTest : public PreferencesTesting::RegistryPreferencesTest {
protected:
    // Stores one configuration for the device with a charged alert and a low alert on the main
    // battery, switched by the two flags. The left bud's low alert stays off, so with both flags
    // false a configuration exists in which no alert is enabled.
    void storeAlerts(const DeviceDescription& device, bool lowEnabled, bool chargedEnabled) {
        using WexFoundation::BatteryAlertPartDefinition;
        using WexFoundation::Battery;
        // A fixed date keeps the stored data the same from run to run.
        const WexFoundation::Date date{1000};
        prefs->batteryAlerts()->store(WexFoundation::ModernBatteryAlertConfiguration(
            WexFoundation::batteryAlertTarget(device, *devices), {{Battery::Position::main, BatteryAlertPartDefinition(1.0, chargedEnabled, date)}},
            {{Battery::Position::leftBud, BatteryAlertPartDefinition(0.2, false, date)},
             {Battery::Position::main, BatteryAlertPartDefinition(0.1, lowEnabled, date)}},
            WexFoundation::BatteryAlertPresentation::defaultValue(), WexFoundation::BatteryAlertPresentation::defaultValue()));
    }
};

} // namespace

TEST_F(DeviceSettingsTest, FavouriteAndPinWritesChangeOnlyWhatDiffers) {
    EXPECT_EQ(settings(first, *prefs), DeviceSettings{});
    // A snapshot of the stored group; comparing it later shows whether anything was written, which
    // reading the settings back would not reveal.
    const auto before = storedGroup();
    setSettings(first, DeviceSettings{.isFavorite = false}, *prefs);
    EXPECT_EQ(storedGroup(), before) << "not the favourite, and not asked to be";

    modifySettings(first, [](DeviceSettings& value) { value.isFavorite = true; }, *prefs);
    EXPECT_EQ(settings(first, *prefs), (DeviceSettings{.isFavorite = true}));
    // There is one favourite in the registry, so setting it on the second device takes it from the
    // first without a write to the first.
    modifySettings(second, [](DeviceSettings& value) { value.isFavorite = true; }, *prefs);
    EXPECT_FALSE(settings(first, *prefs).isFavorite) << "the favourite moved";
    EXPECT_TRUE(settings(second, *prefs).isFavorite);
    EXPECT_EQ(devices->favoriteDeviceIdentifier(), "SECOND");

    modifySettings(first, [](DeviceSettings& value) { value.isPinned = true; }, *prefs);
    EXPECT_EQ(settings(first, *prefs), (DeviceSettings{.isPinned = true}));
    // setSettings applies the whole value, so the default one clears the favourite from the second
    // device; modifySettings starts from the current value and keeps what the callback leaves
    // alone.
    setSettings(second, DeviceSettings{}, *prefs);
    EXPECT_EQ(devices->favoriteDevice(), std::nullopt);
    EXPECT_EQ(settings(first, *prefs), (DeviceSettings{.isPinned = true})) << "the other device's pin stays";
}

TEST_F(DeviceSettingsTest, BatteryAlertsCountOnlyWhenOneIsEnabledAndAreNeverWrittenThroughSettings) {
    storeAlerts(first, false, false);
    storeAlerts(second, false, true);
    EXPECT_FALSE(settings(first, *prefs).hasConfiguredBatteryAlerts) << "every alert disabled";
    EXPECT_TRUE(settings(second, *prefs).hasConfiguredBatteryAlerts) << "a charged alert on";

    const auto before = storedGroup();
    // Both writes ask for the opposite of what is stored. The flag is worked out from the alerts
    // on reading, so neither write may create, enable or remove one.
    setSettings(first, DeviceSettings{.hasConfiguredBatteryAlerts = true}, *prefs);
    setSettings(second, DeviceSettings{.hasConfiguredBatteryAlerts = false}, *prefs);
    EXPECT_EQ(storedGroup(), before);
    EXPECT_FALSE(settings(first, *prefs).hasConfiguredBatteryAlerts);
    EXPECT_TRUE(settings(second, *prefs).hasConfiguredBatteryAlerts);
}

// Assignments on the main queue; each notification carries whether a
// client is held when it is posted.
TEST_F(DeviceSettingsTest, ClientAssignmentsPostOnlyChangesWithTheAvailabilityAtPosting) {
    const auto manager = DeviceSettingsManager::make(
        {.host = WexClassic::BluetoothHost::make(std::make_shared<NoClassicBluetooth>(), *group, platform::dispatch::mainQueue())});
    // A manager cannot be made without a host; leaving it out throws instead of giving a manager
    // that fails later.
    EXPECT_THROW((void)DeviceSettingsManager::make({}), std::invalid_argument);
    std::vector<bool> heard;
    auto token = manager->addClassicClientAvailabilityListener([&](bool available) { heard.push_back(available); });
    const auto client = WexClassic::BluetoothClassicClient::make(platform::xpc::BusServiceAddress::xpcService("org.example.none"));
    // Same address as the first client but a separate object, so the checks below show that a
    // change is judged by identity and not by address.
    const auto other = WexClassic::BluetoothClassicClient::make(platform::xpc::BusServiceAddress::xpcService("org.example.none"));
    const auto assign = [&](std::shared_ptr<WexClassic::BluetoothClassicClient> value) {
        // Assignments belong on the main queue; sync makes each one complete before the test goes
        // on.
        platform::dispatch::mainQueue().sync([&] { manager->setClassicClient(value); });
    };

    assign(nullptr);
    drainMain();
    EXPECT_TRUE(heard.empty()) << "none to none";
    assign(client);
    assign(client);
    // The notification comes after the assignment has returned, so the queue is drained before the
    // list is read.
    drainMain();
    drainMain();
    EXPECT_EQ(heard, std::vector<bool>{true}) << "the same object twice";
    assign(other);
    drainMain();
    drainMain();
    EXPECT_EQ(heard, (std::vector<bool>{true, true})) << "another object";

    heard.clear();
    // Both assignments run in one block, so neither notification can be posted between them. The
    // client goes from other to client to none, which is two changes, and by the time they are
    // posted none is held: two notifications, both false, and no true for the client held in
    // between.
    platform::dispatch::mainQueue().sync([&] {
        manager->setClassicClient(client);
        manager->setClassicClient(nullptr);
    });
    drainMain();
    drainMain();
    EXPECT_EQ(heard, (std::vector<bool>{false, false}));
    EXPECT_EQ(manager->classicClient(), nullptr);

    manager->removeClassicClientAvailabilityListener(token);
    // From none to a client is a real change that would add a third entry if the listener were
    // still registered.
    assign(client);
    drainMain();
    drainMain();
    EXPECT_EQ(heard.size(), 2u) << "the removed listener hears nothing";
}

TEST(DiagnosticsService, NameFollowsTheVendorPrefix) {
    // The expected name is built from the same prefix the program is built with, so the check
    // holds for any prefix and fixes just the part after it.
    EXPECT_EQ(kDiagnosticsServiceName(), WexBase::BuildIdentity::vendorPrefix() + ".Wexlo.DiagnosticsService");
}
