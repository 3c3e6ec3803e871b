// What the helper does with each change of a live device, over real
// preferences (suite files in a temporary folder): the statistics client gets
// the change while the synced preference allows statistics, and the battery
// alerts read the configurations the preferences store.

#include "helper/Stats/HelperDeviceStats.hpp"

#include "WexCore/tests/SyncedPreferencesFixture.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"

#include "WexUI/Alerts/BatteryAlertMonitor.hpp"
#include "WexUI/TestSupport/LiveDeviceChanges.hpp"
#include "stats/Query/StatsCoders.hpp"
#include "stats/Records/BatteryObservationQuality.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/Service/DeviceStatsService.hpp"
#include "stats/Records/ObservationBatch.hpp"
#include "stats/Service/StatsServiceNames.hpp"
#include "stats/Service/WexStats2Protocol.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCServer.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace WexloHelper {
namespace {

using WexFoundation::Battery;
using WexFoundation::Device;
using namespace std::chrono_literals;
using namespace platform::xpc;

// The timestamp is derived from the level: 0.5 gives 1765800050 and 0.4 gives 1765800040, so two
// different levels never share a time and all of them stay close to 1765800000, which the timeline
// query relies on.
Device buds(double level) {
    Device device;
    device.id = "BUDS";
    device.kind = WexFoundation::DeviceKind::headset;
    device.name = "Kim's Buds";
    device.updatedAt = {WexBase::Date::fromUnixTime(1765800000 + level * 100)};
    device.batteries = {Battery(Battery::Position::main, level, Battery::ChargeState::discharging)};
    return device;
}

// Puts the preferences, a registry that knows BUDS, and a statistics client on a manual clock
// together for the tests. The client is not made here: a test calls startStats for the loopback
// service or creates its own client, and must do so before record, which dereferences it.
class HelperDeviceChanges : public PreferencesTesting::SyncedPreferencesTest {
protected:
    HelperDeviceChanges() {
        prefs = makePreferences();
        WexFoundation::DeviceDescription description;
        description.id = "BUDS";
        description.kind = WexFoundation::DeviceKind::headset;
        registry->descriptions.push_back(description);
    }
    // The client goes first, so it is gone before the server it sends to is invalidated. A test
    // that never called startStats has no server, hence the check.
    ~HelperDeviceChanges() override {
        client.reset();
        if (server) server->invalidate();
    }

    // The statistics client as the helper makes it, on a loopback bus whose
    // service records each batch, its flush on a clock of the test.
    void startStats(std::shared_ptr<WexStats::DeviceStatsSnapshotProvider> snapshots = nullptr,
                    std::function<WexBase::Cancellable(std::function<void(const bool&)>)> observeSleep = {}) {
        auto object = std::make_shared<XPCExportedObject>();
        // The handler captures its own shared pointer to the inbox rather than the fixture, so a
        // message handled late still has a live place to go. Each ingest message is decoded into
        // one batch, so the inbox size counts sends, not observations.
        object->handleOneWay(WexStats::kWexStats2IngestMember, [batches = batches](const XPCMessage& message) {
            batches->push(WexStats::statsPropertyListDecoder().decode<WexStats::ObservationBatch>(
                *message.argument(0).dataValue()));
        });
        // The server and the client below must take their transport from the same loopback bus;
        // otherwise the client's messages would not reach this handler.
        server = std::make_unique<XPCServer>(BusServiceAddress::xpcService(WexStats::kDeviceStatsServiceName()), object,
                                             nullptr, XPCServer::Options{.transport = bus->transportFactory()});
        server->resume();
        // The options come from the helper's own function over the test's preferences, so the rule
        // that ties sending to the preference is the real one. Only the transport and the clock
        // are replaced.
        auto options = helperStatsClientOptions(prefs, std::move(observeSleep));
        options.transport = bus->transportFactory();
        options.clock = &statsClock;
        client = WexStats::DeviceStatsClient::create(std::move(snapshots), std::nullopt, std::move(options));
    }
    // Hands the change over and lets the client's 10-second flush pass.
    void record(const WexCore::LiveDeviceChange& change) {
        recordDeviceChange(*client, change);
        // The empty sync waits for work already on the client's queue, so the change has been
        // taken in before the clock moves. Without it the 10 seconds could pass first and leave
        // the batch waiting for a flush that no later step triggers.
        client->queue().sync([] {});
        statsClock.advance(10s);
    }

    // The client's options hold a raw pointer to this clock. It is declared before the client and
    // so is destroyed after it; keep that order.
    platform::dispatch::ManualClock statsClock;
    std::shared_ptr<LoopbackBus> bus = LoopbackBus::create();
    std::unique_ptr<XPCServer> server;
    std::shared_ptr<WexTesting::Inbox<WexStats::ObservationBatch>> batches =
        std::make_shared<WexTesting::Inbox<WexStats::ObservationBatch>>();
    std::shared_ptr<WexStats::DeviceStatsClient> client;
};

// Each record call ends with a flush, so two changes arrive as two batches of one change and not
// as one batch of two. The preference is switched on the running client, which is never recreated.
TEST_F(HelperDeviceChanges, StatisticsGetEveryChangeOnlyWhileThePreferenceAllowsThem) {
    startStats();
    record(WexUI::liveDeviceChange(std::nullopt, buds(0.5)));
    record(WexUI::liveDeviceChange(buds(0.5), buds(0.4)));
    auto received = batches->waitFor(2, 5s);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].devices.size(), 1u);
    EXPECT_FALSE(received[0].events.empty()) << "the device's presence";
    EXPECT_FALSE(received[1].battery.empty()) << "the changed level";

    prefs->isStatsCollectionEnabled().setWrappedValue(false);
    record(WexUI::liveDeviceChange(buds(0.4), buds(0.3)));
    record(WexUI::liveDeviceChange(buds(0.3), std::nullopt));
    // Asking for a third batch makes this wait the full 300 ms of real time when none comes, and
    // the two earlier batches are what is returned.
    EXPECT_EQ(batches->waitFor(3, 300ms).size(), 2u) << "nothing is sent while statistics are off";

    // Followed live: switched on again, the next change is sent.
    prefs->isStatsCollectionEnabled().setWrappedValue(true);
    record(WexUI::liveDeviceChange(std::nullopt, buds(0.2)));
    EXPECT_EQ(batches->waitFor(3, 5s).size(), 3u);
}

// The real statistics service, started by a private session bus from the
// build tree's service file when the helper's client first sends.
class HelperStatsService : public HelperDeviceChanges {
protected:
    void SetUp() override {
        // The bus hands this environment to the service it starts.
        environment.set("WEXLO_HOME", (folder.path() / "home").string());
        environment.set("WEXLO_TESTING", "1");
        std::filesystem::create_directories(folder.path() / "home");
        bus.emplace(folder.path(), WEXLO_DBUS_SERVICE_DIRECTORY);
    }
    // Runs before the base destructor, so the client is released while its bus is still running;
    // the destructor then finds it already empty.
    void TearDown() override {
        client.reset();
        if (bus) EXPECT_TRUE(bus->stop());
    }
    // Returns -1 while the database cannot answer: no file yet, an SQLite error or no value. That
    // is below any real count, so polling loops go on and an expected 0 cannot be met by a missing
    // database. A new connection is opened on each call.
    std::int64_t count(const std::string& sql) const {
        std::error_code error;
        if (!std::filesystem::exists(WexStats::DeviceStatsService::databaseURL(), error)) return -1;
        try {
            WexStats::SQLiteConnection connection(WexStats::DeviceStatsService::databaseURL().string(), 5000);
            return connection.queryInt64(sql).value_or(-1);
        } catch (const std::exception&) {
            return -1; // the service may be making the schema right now
        }
    }

    // Members are destroyed in reverse order, so the bus goes before the folder that holds its
    // files.
    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    std::optional<WexTesting::PrivateSessionBus> bus;
};

TEST_F(HelperStatsService, TheServiceStoresTheObservationsOfTheClientsBatch) {
    auto options = helperStatsClientOptions(prefs, {});
    // The transport is left as the helper sets it, so the batch goes over the private session bus;
    // only the flush time is under the test's control.
    options.clock = &statsClock;
    client = WexStats::DeviceStatsClient::create(nullptr, std::nullopt, std::move(options));
    record(WexUI::liveDeviceChange(std::nullopt, buds(0.5)));
    record(WexUI::liveDeviceChange(buds(0.5), buds(0.4)));
    // A real clock is needed here, since the service is a separate process that the manual clock
    // does not drive.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (count("SELECT COUNT(*) FROM battery_obs") < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM battery_obs"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM device_alias WHERE alias = 'BUDS'"), 1);
    // The client's questions are answered from these rows.
    const auto timeline = client->timeline(
        "BUDS", {.start = WexBase::Date::fromUnixTime(1765800000 - 3600),
                 .end = WexBase::Date::fromUnixTime(1765800000 + 3600), .bucketSeconds = 7200});
    // The range is 3600 seconds either side of 1765800000, 7200 in all, the width of one bucket.
    // The readings at 50 and 40 seconds past the middle both fall inside it.
    ASSERT_EQ(timeline.buckets.size(), 1u);
    EXPECT_TRUE(timeline.buckets[0].part(Battery::Position::main).has_value());
}

// The helper's heartbeat over its client and the live devices: a device that
// stays unchanged past its interval is sampled again while the heartbeat is
// activated, and the service stores the sample as a heartbeat observation;
// another computer's device listed beside it is not sampled; invalidated, a
// firing samples nothing.
TEST_F(HelperStatsService, TheHeartbeatSamplesAnUnchangedDeviceIntoTheDatabase) {
    const auto store = std::make_shared<WexCore::LiveDevicesStore>();
    (void)store->apply({.feed = WexCore::DeviceFeedKind::headset, .event = WexCore::DeviceEventKind::found, .devices = {buds(0.5)}});
    auto theirs = buds(0.5);
    theirs.id = "THEIRS";
    theirs.source = WexFoundation::DeviceSource::nearbyHost("OTHER-HOST");
    // Known here too, so that only whose device it is keeps it out.
    WexFoundation::DeviceDescription known;
    known.id = theirs.id;
    known.kind = WexFoundation::DeviceKind::headset;
    registry->descriptions.push_back(known);
    (void)store->apply({.feed = WexCore::DeviceFeedKind::nearbyHost, .event = WexCore::DeviceEventKind::found, .devices = {theirs}});
    // The sleep observer drops its handler, so no sleep event can cause a send in this test.
    auto options = helperStatsClientOptions(prefs, [](std::function<void(const bool&)>) { return WexBase::Cancellable(); });
    options.clock = &statsClock;
    client = WexStats::DeviceStatsClient::create(
        std::make_shared<LiveDevicesStatsSnapshots>(std::make_shared<WexUI::WexDeviceFeed>(store)), std::nullopt,
        std::move(options));
    record(WexUI::liveDeviceChange(std::nullopt, buds(0.5)));
    // The condition is pasted after WHERE, so "1" is true for each row and counts the whole table.
    const auto rows = [&](const std::string& condition) {
        return count("SELECT COUNT(*) FROM battery_obs WHERE " + condition);
    };
    // The found report must be stored before the heartbeat runs, so that the later counts start
    // from exactly one row.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return rows("1") == 1; }, 30s)) << "the found report";

    // Its last report an hour old: due, as an idle headset, after 30 minutes.
    platform::dispatch::ManualClock activityClock;
    // The current time is moved 60 minutes ahead, past the 30-minute interval. The activity clock
    // is never advanced; the test fires the activity itself through runActivity.
    const auto heartbeat = startStatsHeartbeat(
        client, {.scheduler = {.clock = platform::dispatch::Clock(activityClock)},
                 .now = [] { return WexBase::Date::now().addingTimeInterval(3600); }});
    EXPECT_EQ(heartbeat->runActivity(), WexStats::DeviceStatsHeartbeat::Result::finished);
    client->queue().sync([] {});
    statsClock.advance(10s);
    // Quality is a set of bits, so the mask finds heartbeat rows whatever other bits they carry.
    const std::string heartbeatRows = "(quality & " + std::to_string(WexStats::BatteryObservationQuality::heartbeat.rawValue) + ") != 0";
    EXPECT_TRUE(WexTesting::waitUntil([&] { return rows(heartbeatRows) == 1; }, 30s)) << rows("1") << " rows";
    // Read after the heartbeat row has arrived, so the zero is not just a look at the database
    // before the sample was stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM device_alias WHERE alias = 'THEIRS'"), 0);

    heartbeat->invalidate();
    EXPECT_EQ(heartbeat->runActivity(), WexStats::DeviceStatsHeartbeat::Result::deferred);
    client->queue().sync([] {});
    statsClock.advance(10s);
    client->queue().sync([] {});
    // One row from the found report and one from the single heartbeat; the deferred run added
    // none.
    EXPECT_EQ(rows("1"), 2);
}

TEST_F(HelperDeviceChanges, StatisticsAreSentWhenTheComputerSleeps) {
    auto feed = std::make_shared<WexUI::WexDeviceFeed>(std::make_shared<WexCore::LiveDevicesStore>());
    std::function<void(const bool&)> sleep;
    startStats(std::make_shared<LiveDevicesStatsSnapshots>(feed), [&](std::function<void(const bool&)> handler) {
        sleep = std::move(handler);
        return WexBase::Cancellable();
    });
    // The handler must have been passed on by the time startStats returns, or the call below would
    // invoke an empty function.
    ASSERT_TRUE(sleep);
    // The record helper is avoided because it advances the clock. With the clock standing still,
    // only the sleep handler can send the batch.
    recordDeviceChange(*client, WexUI::liveDeviceChange(std::nullopt, buds(0.5)));
    client->queue().sync([] {});
    EXPECT_TRUE(batches->waitFor(1, 200ms).empty()) << "the batch waits for its 10 seconds";
    sleep(true);
    EXPECT_EQ(batches->waitFor(1, 5s).size(), 1u) << "sent at sleep, before its time";
}

TEST_F(HelperDeviceChanges, BatteryAlertsReadTheStoredConfigurationOfTheDevice) {
    std::vector<WexUI::BatteryAlert> presented;
    // The monitor is built before any configuration is stored and is not rebuilt afterwards, so
    // the alert below shows that it looks the configuration up in the preferences as changes come
    // in.
    WexUI::BatteryAlertMonitor monitor({
        .configuration = WexUI::storedBatteryAlertConfigurations(prefs->batteryAlerts(), registry),
        .present = [&](const WexUI::BatteryAlert& alert) { presented.push_back(alert); },
        .currentRecord = [](const std::string&) { return std::optional<Device>(); },  // never held
    });
    monitor.deviceChanged(WexUI::liveDeviceChange(std::nullopt, buds(0.5)));
    monitor.deviceChanged(WexUI::liveDeviceChange(buds(0.5), buds(0.1)));
    EXPECT_TRUE(presented.empty()) << "no configuration stored yet";

    using WexFoundation::ModernBatteryAlertConfiguration;
    // The target names the device by its identifier alone, with an invalid Bluetooth address, and
    // the threshold for the main battery is 0.25.
    prefs->batteryAlerts()->store(ModernBatteryAlertConfiguration(
        ModernBatteryAlertConfiguration::Target({"BUDS"}, WexFoundation::WCBluetoothAddress::invalid()), {},
        {{Battery::Position::main, WexFoundation::BatteryAlertPartDefinition(0.25, true, WexBase::Date::now())}},
        WexFoundation::BatteryAlertPresentation::defaultValue(), WexFoundation::BatteryAlertPresentation::macOS()));
    // The rise from 0.1 to 0.3 brings the level back above 0.25 without an alert; the fall from
    // 0.3 to 0.2 then crosses it and gives the one alert expected.
    monitor.deviceChanged(WexUI::liveDeviceChange(buds(0.1), buds(0.3)));
    monitor.deviceChanged(WexUI::liveDeviceChange(buds(0.3), buds(0.2)));
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].deviceName, "Kim's Buds");
    EXPECT_EQ(presented[0].presentation, WexFoundation::BatteryAlertPresentation::macOS());
}

} // namespace
} // namespace WexloHelper
