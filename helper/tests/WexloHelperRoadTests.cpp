// The road of one device event through the real WexloHelper: a replay of a
// paired headset through its scanner, on a private session bus with
// python-dbusmock's notification daemon and the statistics service the bus
// starts, offscreen, in a temporary WEXLO_HOME. A battery falling under the
// low-battery rule a script stored raises one desktop notification, the statistics
// service stores the client's batch, the headset widget's entry follows the
// battery, a lid opening shows the proximity card, and a kill -9 of the
// helper midway loses neither the configuration nor a stored observation.
// (The tray's rows, which an offscreen helper has no tray for, are followed
// over the same replay in helper/Tray/tests/TrayReplayTests.cpp.)

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "WexUI/WexUIConstants.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/xpc/XPCNameHolder.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/Service/DeviceStatsService.hpp"
#include "testing/DBusMock.hpp"
#include "testing/OutputChild.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace WexloHelperRoadTests {
namespace {

using WexFoundation::Battery;
using WexFoundation::ModernBatteryAlertConfiguration;
using WexTesting::BusKind;
using WexTesting::waitUntil;

const std::string kHeadsetAddress = "5A:11:22:33:44:55";
const std::string kNotifications = "org.freedesktop.Notifications";
const std::string kNotificationsPath = "/org/freedesktop/Notifications";

// The helper as its user unit starts it, playing a replay.
struct HelperChild : WexTesting::OutputChild {
    explicit HelperChild(const std::filesystem::path& replay)
        : OutputChild({"/usr/bin/env", "WEXLOHELPER_LAUNCH_CONTEXT=launchAgent", WEXLO_HELPER_EXECUTABLE, "--replay",
                       replay.string()}) {}
};

std::filesystem::path fixture(const std::string& name) { return std::filesystem::path(WEXLO_TEST_FIXTURES) / name; }

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class WexloHelperRoad : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.set("WEXLO_HOME", (folder_.path() / "home").string());
        environment_.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder_.path() / "no-system-bus").string());
        environment_.set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (folder_.path() / "no-usbmuxd.sock").string());
        environment_.set("QT_QPA_PLATFORM", std::nullopt);
        environment_.set("DISPLAY", std::nullopt);
        environment_.set("WAYLAND_DISPLAY", std::nullopt);
        environment_.set("INVOCATION_ID", std::nullopt);
        std::filesystem::create_directories(folder_.path() / "home");
        // The bus hands this environment to the statistics service it starts.
        bus_.emplace(folder_.path(), WEXLO_DBUS_SERVICE_DIRECTORY);
        notifications_.emplace("notification_daemon", "{}", BusKind::session);
        ASSERT_TRUE(WexTesting::callWhenUp(BusKind::session, kNotifications, kNotificationsPath,
                                           "org.freedesktop.Notifications.GetCapabilities"));
    }
    void TearDown() override {
        if (actions_) actions_->invalidate();
        EXPECT_TRUE(bus_->stop());
    }

    // The headset in the device registry, as the paired audio devices put it
    // there (statistics are recorded, and battery alerts configured, only
    // for devices it knows; no audio routes are followed on this bus), and
    // scripting switched on, as the settings application does.
    static void registerHeadsetAndAllowScripting() {
        WexCore::ProcessStores stores;
        WexFoundation::Device headset;
        headset.id = headsetID();
        headset.kind = WexFoundation::DeviceKind::headset;
        headset.name = "Kim's Pods";
        headset.model = "Device1,8206";
        headset.productId = 8206;
        headset.isPaired = true;
        headset.address = WexFoundation::WCBluetoothAddress(kHeadsetAddress).dataRepresentation();
        (void)stores.registry->addOrUpdate(headset);
        ASSERT_TRUE(stores.settings->writeValue(true, WexFoundation::SettingsKey::scriptingEnabled,
                                                {WexFoundation::SettingsScope::appGroup()}));
    }
    // The headset's stored battery-alert configuration, read by a program of its own.
    static std::optional<ModernBatteryAlertConfiguration> storedRule() {
        WexCore::ProcessStores stores;
        return stores.preferences->batteryAlerts()->existingConfiguration(
            ModernBatteryAlertConfiguration::Target({}, WexFoundation::WCBluetoothAddress(kHeadsetAddress)));
    }
    // wexlo-script with the arguments: its exit status, or -1.
    static int script(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), WEXLO_SCRIPT_EXECUTABLE);
        const auto run = platform::posix::ChildProcess::run({.arguments = arguments}, {.timeLimit = 60s});
        if (!run.error.empty()) ADD_FAILURE() << run.error;
        return run.status.exited() ? run.status.value : -1;
    }
    // The identifier the scanner gives the replay's headset.
    static std::string headsetID() {
        namespace bluetooth = platform::bluetooth;
        return bluetooth::le::peripheralIdentifier(*bluetooth::BluetoothAddress::fromString(kHeadsetAddress),
                                                   bluetooth::AddressType::random)
            .uuidString();
    }

    // The Notify calls the daemon got, in GVariant text.
    static std::string notifyCalls() {
        return WexTesting::callOnBus(BusKind::session, kNotifications, kNotificationsPath,
                                     "org.freedesktop.DBus.Mock.GetMethodCalls", {"'Notify'"});
    }

    // A number the statistics database answers; none before the service made it.
    static std::optional<std::int64_t> statistic(const std::string& sql) {
        std::error_code error;
        if (!std::filesystem::exists(WexStats::DeviceStatsService::databaseURL(), error)) return std::nullopt;
        try {
            WexStats::SQLiteConnection connection(WexStats::DeviceStatsService::databaseURL().string(), 5000);
            return connection.queryInt64(sql);
        } catch (const std::exception&) {
            return std::nullopt; // the service may be making the schema right now
        }
    }
    static std::string batteryRows(const std::string& id, const std::string& condition) {
        return "SELECT COUNT(*) FROM battery_obs JOIN device_alias USING (device_key) WHERE alias = '" + id + "' AND " +
               condition;
    }

    // The helper's proximity-card log, as the helper appends it.
    static std::string cardLog() {
        const auto logs = platform::paths::appGroupLogsDirectory(WexFoundation::wexloAppGroupIdentifier());
        return logs ? fileText(*logs / WexUI::WexUIConstants::subsystemName() / "ProxCardWindow.log") : std::string();
    }

    // The headset widget's entry, as the widget host asks the helper for it.
    std::optional<WexUI::ZorPodsWidgetEntryV2> widgetEntry() {
        if (!actions_) {
            actions_ = std::make_shared<WexUI::DeviceActionsClient>(nullptr, main_, WexUI::DeviceActionsClient::Options{});
            actions_->activate();
        }
        try {
            return actions_->fetchZorPodsWidgetEntry();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // Whether the widget's entry shows the headset's left bud at the level (in percent).
    bool widgetShowsLeftBud(const std::string& id, long percent) {
        const auto entry = widgetEntry();
        if (!entry || entry->viewModel.device().id != id) return false;
        const auto left = entry->viewModel.device().battery(Battery::Position::leftBud);
        return left && std::lround(left->level() * 100) == percent;
    }


    static bool helperNameHeldBy(pid_t process) {
        return waitUntil(
            [&] {
                const auto holder = platform::xpc::busNameHolder(WexFoundation::XPCServiceID::WexloHelper().name(), 2s);
                return holder && holder->processID == process;
            },
            60s);
    }

    WexTesting::TemporaryFolder folder_;
    WexTesting::ScopedEnvironment environment_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::optional<WexTesting::DBusMock> notifications_;
    platform::dispatch::DispatchQueue main_{"main"};
    std::shared_ptr<WexUI::DeviceActionsClient> actions_;
};

// First run: the headset is found at 80 %, its lid closed; once the service
// has stored the batch, a script sets a low-battery rule of 25 % for its
// buds, and the helper is killed with SIGKILL as soon as it has answered.
// Second run: its left bud falls to 50, 20 (under the rule) and 10 %, then
// only its signal moves, then its lid opens.
TEST_F(WexloHelperRoad, ABatteryChangeReachesAlertsStatisticsWidgetAndCardAndAKillLosesNothingStored) {
    registerHeadsetAndAllowScripting();
    const std::string id = headsetID();
    std::int64_t firstRunRows = 0;
    {
        HelperChild helper(fixture("road_headset_found.jsonl"));
        ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
        ASSERT_TRUE(helper.awaitText("headset found: Kim's Pods (" + id + ")", 60s)) << helper.output;
        EXPECT_TRUE(waitUntil([&] { return widgetShowsLeftBud(id, 80); }, 30s)) << helper.output;
        // The client's batch goes 10 seconds after its first observation.
        EXPECT_TRUE(waitUntil([&] { return statistic(batteryRows(id, "level = 80")).value_or(0) >= 2; }, 60s))
            << helper.output;
        firstRunRows = statistic(batteryRows(id, "1")).value_or(0);
        EXPECT_EQ(occurrences(notifyCalls(), "'Wexlo'"), 0u) << "no rule yet";
        EXPECT_EQ(occurrences(cardLog(), "Shows the card of "), 0u) << "the lid stayed closed";

        ASSERT_EQ(script({"set-low-alert", id, "--threshold", "25", "--part", "left bud"}), 0) << helper.output;
        ::kill(helper.process.pid, SIGKILL);
        EXPECT_EQ(helper.exitStatus(), std::nullopt) << "ended by the signal";
        // The widget host of the next run asks anew.
        if (actions_) actions_->invalidate();
        actions_.reset();
    }
    // Nothing stored went with it: the rule reads back as stored, every row
    // the service stored is there, and the database is sound.
    const auto rule = storedRule();
    ASSERT_TRUE(rule) << "the rule the helper answered for is stored";
    // The buds' rule (kept under the left bud) is on at 25 %; any other part
    // keeps its default rule, off.
    const auto& rules = rule->lowBatteryAlerts();
    ASSERT_TRUE(rules.contains(Battery::Position::leftBud));
    EXPECT_DOUBLE_EQ(rules.at(Battery::Position::leftBud).value(), 0.25);
    EXPECT_TRUE(rules.at(Battery::Position::leftBud).isEnabled());
    EXPECT_EQ(std::count_if(rules.begin(), rules.end(), [](const auto& entry) { return entry.second.isEnabled(); }), 1);
    EXPECT_EQ(statistic(batteryRows(id, "1")), firstRunRows);
    ASSERT_TRUE(std::filesystem::exists(WexStats::DeviceStatsService::databaseURL()));
    {
        WexStats::SQLiteConnection connection(WexStats::DeviceStatsService::databaseURL().string(), 5000);
        EXPECT_TRUE(connection.quickCheck());
    }

    HelperChild helper(fixture("road_battery_falls.jsonl"));
    ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
    // The lid's opening, the last line of the replay, shows the card.
    EXPECT_TRUE(waitUntil([&] { return occurrences(cardLog(), "Shows the card of " + id) == 1; }, 60s)) << helper.output;
    // The fall under the rule raised one notification, in the localized texts.
    EXPECT_TRUE(waitUntil([&] { return occurrences(notifyCalls(), "'Wexlo'") >= 1; }, 30s)) << helper.output;
    EXPECT_TRUE(waitUntil([&] { return widgetShowsLeftBud(id, 10); }, 30s)) << helper.output;
    // The second batch holds the level the fall ended at; the first run's rows stay.
    const auto leftBud = "part = " + std::to_string(WexFoundation::rawValue(Battery::Position::leftBud));
    EXPECT_TRUE(waitUntil([&] { return statistic(batteryRows(id, leftBud + " AND level = 10")).value_or(0) >= 1; }, 60s))
        << helper.output;
    EXPECT_GT(statistic(batteryRows(id, "1")).value_or(0), firstRunRows);
    EXPECT_GE(statistic(batteryRows(id, "level = 80")).value_or(0), 2);

    // By now every change has long been handed on: still one notification.
    const auto calls = notifyCalls();
    EXPECT_EQ(occurrences(calls, "'Wexlo'"), 1u) << calls;
    // (GVariant text quotes a string holding an apostrophe with double quotes.)
    EXPECT_NE(calls.find("<\"Kim's Pods Battery Low\">, <'Left Bud Low\\n20% Remaining'>"), std::string::npos) << calls;
    EXPECT_EQ(occurrences(cardLog(), "Shows the card of "), 1u);

    ::kill(helper.process.pid, SIGTERM);
    EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
}

// A replay that cannot be read ends the helper with 2 before it serves, saying why.
TEST_F(WexloHelperRoad, AReplayThatCannotBeReadEndsItWithTwo) {
    const auto broken = folder_.path() / "broken.jsonl";
    std::ofstream(broken) << "{\"t\": 0, \"address\": \"not an address\"}\n";
    const struct {
        std::filesystem::path replay;
        std::string said;
    } cases[] = {
        {folder_.path() / "missing.jsonl", "cannot open the replay " + (folder_.path() / "missing.jsonl").string()},
        {broken, "broken.jsonl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replay);
        HelperChild helper(c.replay);
        EXPECT_TRUE(helper.awaitText(c.said)) << helper.output;
        EXPECT_EQ(helper.exitStatus(), 2) << helper.output;
        EXPECT_EQ(helper.output.find("headset"), std::string::npos) << helper.output;
    }
}

} // namespace
} // namespace WexloHelperRoadTests
