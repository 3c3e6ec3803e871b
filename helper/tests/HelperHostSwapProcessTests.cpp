// The other computers as the user meets them in the real WexloHelper: the
// helper on a display (Xvfb) and a private session bus with a tray (a
// StatusNotifierWatcher played by python3-dbusmock), a private system bus
// with python3-dbusmock's BlueZ and logind; the other computer is played by
// this test through the product's own channel and exchanges, paired with the
// helper's stored keys, over a folder registry and loopback TCP. The tray is
// read as a panel reads it (the exported menu's layout) and clicked through
// it.

#include "helper/tests/HelperProcessFixture.hpp"
#include "helper/tests/PanelTrayFixture.hpp"
#include "helper/tests/PairedComputer.hpp"

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/Host/HostDevice.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "platform/mdns/FolderServiceRegistry.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/Service/DeviceStatsService.hpp"
#include "testing/DBusMock.hpp"
#include "testing/LoopbackUDPReceiver.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/bluez/BluezFake.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace HelperHostSwapProcess {
namespace {

using WexloHelperTesting::connectedHeadset;
using WexloHelperTesting::HelperChild;
using WexloHelperTesting::PairedComputer;
using WexTesting::BusKind;
using WexTesting::callOnBus;
using WexTesting::waitUntil;

const std::string kMock = "org.freedesktop.DBus.Mock";
const std::string kNotifications = "org.freedesktop.Notifications";
const std::string kNotificationsPath = "/org/freedesktop/Notifications";

// One entry of the tray's exported menu.
struct TrayEntry {
    int id = 0;
    std::string label;
    bool enabled = true;
};

// The entries of a GetLayout answer in GVariant text, depth first.
std::vector<TrayEntry> entriesOf(const std::string& layout) {
    static const std::regex item(R"(\((\d+), \{([^{}]*)\})");
    static const std::regex label(R"re('label': <(?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)")>)re");
    std::vector<TrayEntry> entries;
    for (auto at = std::sregex_iterator(layout.begin(), layout.end(), item); at != std::sregex_iterator(); ++at) {
        const std::string properties = (*at)[2];
        TrayEntry entry{.id = std::stoi((*at)[1]), .enabled = properties.find("'enabled': <false>") == std::string::npos};
        std::smatch text;
        if (std::regex_search(properties, text, label)) entry.label = text[1].matched ? text[1].str() : text[2].str();
        entries.push_back(entry);
    }
    return entries;
}

class HelperHostSwapProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb on this machine";
        environment.set("WEXLO_HOME", (folder.path() / "home").string());
        environment.set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (folder.path() / "no-usbmuxd.sock").string());
        environment.set("PULSE_SERVER", "unix:" + (folder.path() / "no-sound-server").string());
        environment.set("WAYLAND_DISPLAY", std::nullopt);
        environment.set("INVOCATION_ID", std::nullopt);
        environment.set("QT_QPA_PLATFORM", "xcb");
        // The helper's Host Swap over this test's registry, its wake-up to the receiver.
        std::filesystem::create_directories(folder.path() / "registry");
        environment.set("WEXLO_TEST_SERVICE_REGISTRY_FOLDER", (folder.path() / "registry").string());
        environment.set("WEXLO_TEST_WAKE_ON_LAN_PORT", std::to_string(receiver.port()));

        // A display of the test's own: the server picks a free one and says it.
        const auto name = WexloHelperTesting::startOwnDisplay(display);
        ASSERT_FALSE(name.empty()) << "Xvfb said no display";
        environment.set("DISPLAY", name);

        // BlueZ and logind on one private system bus, before the session bus:
        // what the bus starts inherits its address.
        bluez.emplace();
        bluez->addAdapter();
        logind.emplace("logind", "{}", BusKind::system);
        ASSERT_TRUE(WexTesting::callWhenUp(BusKind::system, "org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.DBus.Introspectable.Introspect"));
        std::filesystem::create_directories(folder.path() / "bus");
        bus.emplace(folder.path() / "bus", WEXLO_DBUS_SERVICE_DIRECTORY);
        // The panel's tray: a watcher with a host registered.
        ASSERT_NO_FATAL_FAILURE(WexloHelperTesting::fakePanelTray(watcher));

        notifications.emplace("notification_daemon", "{}", BusKind::session);
        ASSERT_TRUE(WexTesting::callWhenUp(BusKind::session, kNotifications, kNotificationsPath,
                                           "org.freedesktop.Notifications.GetCapabilities"));

        // The helper's stores: Host Swap on, paired with the other computer.
        stores.emplace();
        ASSERT_TRUE(waitUntil([&] { return stores->preferences->ensureSharedMultiHostKey().has_value(); }))
            << "no shared key: the first synchronisation never ended";
        other.emplace(folder.path() / "other", std::make_shared<platform::mdns::FolderServiceRegistry>(folder.path() / "registry"),
                      *stores->preferences, WexCore::HostDevice::serialNumber());
        ASSERT_TRUE(stores->settings->writeValue(true, WexFoundation::SettingsKey::isMultiHostEnabled,
                                                 {WexFoundation::SettingsScope::appGroup()}));
    }
    void TearDown() override {
        if (helper && ::kill(helper->process.pid, 0) == 0) {
            ::kill(helper->process.pid, SIGTERM);
            EXPECT_EQ(helper->exitStatus(), 0) << helper->output;
        }
        helper.reset();
        other.reset();
        stores.reset();
        notifications.reset();
        watcher.reset();
        if (bus) EXPECT_TRUE(bus->stop());
        logind.reset();
        bluez.reset();
        WexloHelperTesting::endOwnDisplay(display);
    }

    // Starts the helper as its user unit does. Qt's D-Bus tray menu leaves
    // allocations unfreed at exit, which the leak check would report as the
    // helper's own (the sanitized tree's offscreen tests check its leaks).
    void startHelper() {
        helper.emplace("launchAgent", std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"});
        ASSERT_TRUE(WexloHelperTesting::helperNameHeldBy(helper->process.pid, 60s)) << helper->output;
        // The tray's item, once the helper has registered it with the watcher.
        std::optional<std::string> service;
        ASSERT_TRUE(waitUntil([&] { return (service = WexloHelperTesting::registeredTrayItem()).has_value(); }, 60s))
            << helper->output;
        trayService = *service;
        const auto menu = callOnBus(BusKind::session, trayService, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                                    {"'org.kde.StatusNotifierItem'", "'Menu'"});
        std::smatch path;
        ASSERT_TRUE(std::regex_search(menu, path, std::regex(R"(objectpath '([^']+)')"))) << menu;
        trayMenu = path[1];
    }

    std::vector<TrayEntry> tray() const {
        return entriesOf(callOnBus(BusKind::session, trayService, trayMenu, "com.canonical.dbusmenu.GetLayout",
                                   {"0", "int32 -1", "@as []"}));
    }
    // The tray's entry with that label, once it shows (bounded).
    std::optional<TrayEntry> trayShows(const std::string& label, std::chrono::milliseconds bound = 10s) const {
        std::optional<TrayEntry> found;
        waitUntil(
            [&] {
                const auto entries = tray();
                const auto at = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.label == label; });
                if (at != entries.end()) found = *at;
                return found.has_value();
            },
            bound);
        return found;
    }
    // A label of the tray that holds every one of the parts.
    std::optional<std::string> trayLineWith(const std::vector<std::string>& parts, std::chrono::milliseconds bound = 10s) const {
        std::optional<std::string> found;
        waitUntil(
            [&] {
                for (const auto& entry : tray()) {
                    if (std::all_of(parts.begin(), parts.end(), [&](const auto& part) { return entry.label.find(part) != std::string::npos; }))
                        found = entry.label;
                }
                return found.has_value();
            },
            bound);
        return found;
    }
    // The tray's labels, one a line, for failure messages.
    std::string trayLabels() const {
        std::string text;
        for (const auto& entry : tray()) text += entry.label + "\n";
        return text;
    }
    void click(const TrayEntry& entry) const {
        callOnBus(BusKind::session, trayService, trayMenu, "com.canonical.dbusmenu.Event",
                  {std::to_string(entry.id), "'clicked'", "<''>", "uint32 0"});
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    WexTesting::LoopbackUDPReceiver receiver;
    WexTesting::SpawnedChild display{};
    std::optional<WexTesting::BluezFake> bluez;
    std::optional<WexTesting::DBusMock> logind;
    std::optional<WexTesting::PrivateSessionBus> bus;
    std::optional<WexTesting::DBusMock> watcher;
    std::optional<WexTesting::DBusMock> notifications;
    std::optional<WexCore::ProcessStores> stores;
    std::optional<PairedComputer> other;
    std::optional<HelperChild> helper;
    std::string trayService;
    std::string trayMenu;
};

// One suite per test: ctest runs each suite in a process of its own, and a
// process's stores stay in the home of the first test that made them.
class HelperHostSwapTrayRows : public HelperHostSwapProcessTest {};
class HelperHostSwapRemoteDevices : public HelperHostSwapProcessTest {};

// Before the other computer is seen, this computer's headset says why it can
// go nowhere. The other computer's headset shows in the tray under its name and follows
// its battery; this computer's headset can move to it (and to no computer
// that is no longer paired); its sleep marks it "(Sleeping)" and its "Wake
// Up" sends the magic packet to its stored address; the helper's own sleep,
// told by logind, reaches the other computer; the lost connection marks it
// "(Not Connected)".
TEST_F(HelperHostSwapTrayRows, TheOtherComputerShowsInTheTrayWithItsStateAndWakesUp) {
    (void)other->store->apply({.feed = WexCore::DeviceFeedKind::headset, .event = WexCore::DeviceEventKind::found,
                               .devices = {connectedHeadset(0.8)}});
    bluez->addConnectedHeadset("40:00:00:00:00:01", "Desk Buds");
    // A computer this one knew, unpaired since.
    stores->preferences->handoffDestinationStore()->addOrUpdate(
        {.remoteHostDevice = {.kind = WexFoundation::DeviceKind::host, .id = "HOST-C", .name = "Attic"}});
    startHelper();
    // Paired, but not yet seen on the network: "Transfer To" is greyed and says why.
    {
        const auto local = trayLineWith({"Desk Buds"}, 30s);
        ASSERT_TRUE(local) << trayLabels() << helper->output;
        const auto entries = tray();
        const auto deskBuds = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.label == *local; });
        ASSERT_NE(deskBuds, entries.end());
        // Read as the entry opens (while Host Swap still starts, it says that).
        EXPECT_TRUE(waitUntil([&] {
            callOnBus(BusKind::session, trayService, trayMenu, "com.canonical.dbusmenu.AboutToShow",
                      {std::to_string(deskBuds->id)});
            const auto why = trayShows("No paired computer has been seen on the local network yet", 100ms);
            return why && !why->enabled;
        })) << trayLabels();
    }
    other->start();

    const auto studio = trayShows("Studio", 30s);
    ASSERT_TRUE(studio) << trayLabels() << helper->output;
    EXPECT_FALSE(studio->enabled) << "an entry to read, not to choose";
    ASSERT_TRUE(trayLineWith({"Kim's Buds", "80"})) << trayLabels();

    // "Transfer To" under this computer's headset, read as the panel opens it.
    const auto local = trayLineWith({"Desk Buds"}, 30s);
    ASSERT_TRUE(local) << trayLabels() << helper->output;
    const auto entries = tray();
    const auto deskBuds = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.label == *local; });
    ASSERT_NE(deskBuds, entries.end());
    callOnBus(BusKind::session, trayService, trayMenu, "com.canonical.dbusmenu.AboutToShow", {std::to_string(deskBuds->id)});
    ASSERT_TRUE(trayShows("Transfer To")) << trayLabels();
    EXPECT_TRUE(waitUntil([&] {
        const auto now = tray();
        return std::count_if(now.begin(), now.end(), [](const auto& e) { return e.label == "Studio" && e.enabled; }) == 1;
    })) << trayLabels();
    EXPECT_EQ(trayLabels().find("Attic"), std::string::npos) << trayLabels();
    // A battery change there shows here within a few seconds.
    (void)other->store->apply({.feed = WexCore::DeviceFeedKind::headset, .event = WexCore::DeviceEventKind::changed,
                               .devices = {connectedHeadset(0.5)}});
    EXPECT_TRUE(trayLineWith({"Kim's Buds", "50"}, 5s)) << helper->output;

    // This computer's sleep, from logind, reaches the other computer.
    const auto helperShownAs = [&](WexUI::HostSwapRemoteComputer::State state) {
        return waitUntil([&] {
            const auto computers = other->computers();
            return computers.size() == 1 && computers[0].id() == WexCore::HostDevice::serialNumber() && computers[0].state == state;
        });
    };
    ASSERT_TRUE(helperShownAs(WexUI::HostSwapRemoteComputer::State::awake)) << helper->output;
    for (const auto* sleeping : {"[<true>]", "[<false>]"}) {
        callOnBus(BusKind::system, "org.freedesktop.login1", "/org/freedesktop/login1", kMock + ".EmitSignal",
                  {"'org.freedesktop.login1.Manager'", "'PrepareForSleep'", "'b'", sleeping});
        EXPECT_TRUE(helperShownAs(std::string(sleeping) == "[<true>]" ? WexUI::HostSwapRemoteComputer::State::sleeping
                                                                      : WexUI::HostSwapRemoteComputer::State::awake))
            << sleeping << "\n" << helper->output;
    }

    // The other computer about to sleep: marked so, its battery kept, and woken from its menu.
    other->exchange.hostStateChanged(WexCore::HostSwapHostWakeState::sleeping);
    ASSERT_TRUE(trayShows("Studio (Sleeping)")) << helper->output;
    EXPECT_TRUE(trayLineWith({"Kim's Buds", "50"}, 1s));
    const auto wake = trayShows("Wake Up");
    ASSERT_TRUE(wake);
    ASSERT_TRUE(wake->enabled);
    click(*wake);
    const auto packet = receiver.next();
    ASSERT_EQ(packet.size(), 102u) << helper->output;
    EXPECT_EQ(WexBase::Data(packet.begin(), packet.begin() + 6), WexBase::Data(6, 0xff));
    const WexBase::Data address{0x02, 0xbb, 0x00, 0x00, 0x00, 0x02};
    for (std::size_t copy = 0; copy < 16; ++copy)
        EXPECT_EQ(WexBase::Data(packet.begin() + 6 + 6 * copy, packet.begin() + 12 + 6 * copy), address) << copy;

    // Awake again, then gone from the network.
    other->exchange.hostStateChanged();
    ASSERT_TRUE(trayShows("Studio")) << helper->output;
    other->channel.invalidate();
    EXPECT_TRUE(trayShows("Studio (Not Connected)")) << helper->output;
    EXPECT_TRUE(trayShows("Wake Up"));
}

// The desktop notifications the helper posted, in GVariant text ("([],)" for none).
std::string notifyCalls() {
    return callOnBus(BusKind::session, kNotifications, kNotificationsPath, kMock + ".GetMethodCalls", {"'Notify'"});
}

// The rows of this computer's statistics about the device; none before the service made its database.
std::int64_t batteryRowsOf(const std::string& id) {
    std::error_code error;
    if (!std::filesystem::exists(WexStats::DeviceStatsService::databaseURL(), error)) return 0;
    try {
        WexStats::SQLiteConnection connection(WexStats::DeviceStatsService::databaseURL().string(), 5000);
        return connection.queryInt64("SELECT COUNT(*) FROM battery_obs JOIN device_alias USING (device_key) WHERE alias = '" + id + "'").value_or(0);
    } catch (const std::exception&) {
        return 0; // the service may be making the schema right now
    }
}

// The other computer's headset falls under its low-battery rule: the helper
// shows the fall, but neither alerts on it nor records it in this
// computer's statistics, though this computer knows the headset (it was
// paired here once) and keeps its rule.
TEST_F(HelperHostSwapRemoteDevices, TheOtherComputersHeadsetIsNeitherAlertedOnNorRecordedHere) {
    using WexFoundation::Battery;
    using WexFoundation::ModernBatteryAlertConfiguration;
    auto known = connectedHeadset(0.8);
    known.isPaired = true;
    (void)stores->registry->addOrUpdate(known);
    const WexFoundation::WCBluetoothAddress address(known.address);
    stores->preferences->batteryAlerts()->store(ModernBatteryAlertConfiguration(
        ModernBatteryAlertConfiguration::Target({known.id}, address), {},
        {{Battery::Position::main, WexFoundation::BatteryAlertPartDefinition(0.25, true, WexBase::Date::now())}},
        WexFoundation::BatteryAlertPresentation::defaultValue(), WexFoundation::BatteryAlertPresentation::defaultValue()));
    ASSERT_TRUE(stores->preferences->batteryAlerts()->hasEnabledLowBatteryAlerts(ModernBatteryAlertConfiguration::Target({known.id}, address)));

    (void)other->store->apply({.feed = WexCore::DeviceFeedKind::headset, .event = WexCore::DeviceEventKind::found,
                               .devices = {connectedHeadset(0.8)}});
    startHelper();
    other->start();
    ASSERT_TRUE(trayLineWith({"Kim's Buds", "80"}, 30s)) << trayLabels() << helper->output;
    (void)other->store->apply({.feed = WexCore::DeviceFeedKind::headset, .event = WexCore::DeviceEventKind::changed,
                               .devices = {connectedHeadset(0.1)}});
    ASSERT_TRUE(trayLineWith({"Kim's Buds", "10"})) << helper->output;

    // The alerts and the statistics follow the same changes as the tray; the
    // statistics client sends its batch at the latest 10 s after a change.
    EXPECT_FALSE(waitUntil([&] { return notifyCalls().find("uint64") != std::string::npos || batteryRowsOf(known.id) > 0; }, 12s))
        << notifyCalls() << "\n" << helper->output;
    EXPECT_EQ(batteryRowsOf(known.id), 0);
}

} // namespace
} // namespace HelperHostSwapProcess
