// The real statistics service, started on demand by a private session bus
// from the build tree's service file, with this test process (which carries
// a recorded identity) as its client.

#include "stats/Client/DeviceStatsClient.hpp"
#include "stats/Query/StatsCoders.hpp"
#include "stats/Query/StatsResponse.hpp"
#include "stats/Records/ObservationBatch.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/Service/DeviceStatsService.hpp"
#include "stats/Service/StatsServiceNames.hpp"
#include "stats/Service/WexStats2Protocol.hpp"

#include "platform/log/Logger.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <thread>

using namespace WexStats;
using namespace std::chrono_literals;

namespace {

// Every wait: long enough for a first start under load.
constexpr auto kBusWait = 30s;
// Unix seconds. It is both the phone's update time and the hand-made event's timestamp, so a
// window of an hour on either side holds both.
constexpr double kSeen = 1765800000;

// Each call gives the same reading, half charge and discharging at kSeen, whatever the id, so
// reports of one phone differ only in which client method sends them.
WexFoundation::Device phone(const std::string& id) {
    WexFoundation::Device device{.source = WexFoundation::DeviceSource::local(),
                                 .kind = WexFoundation::DeviceKind::mobile,
                                 .id = id,
                                 .brand = "Dovez",
                                 .marketingName = "ZorPhone",
                                 .updatedAt = {WexBase::Date::fromUnixTime(kSeen)},
                                 .model = "Phone1,1",
                                 .batteries = {WexFoundation::Battery(WexFoundation::Battery::Position::main, 0.5,
                                                                      WexFoundation::Battery::ChargeState::discharging)},
                                 .address = {}};
    return device;
}

// Gives each test its own bus, home folder and database, so counts start from nothing. The members
// are destroyed in reverse order: the client goes before the bus, and the folder outlives both.
class StatsServiceBus : public ::testing::Test {
protected:
    void SetUp() override {
        // The bus hands this environment to the service it starts.
        environment_.set("WEXLO_HOME", (folder_.path() / "home").string());
        environment_.set("WEXLO_TESTING", "1");
        std::filesystem::create_directories(folder_.path() / "home");
        bus_.emplace(folder_.path(), WEXLO_DBUS_SERVICE_DIRECTORY);
    }
    void TearDown() override {
        // The client lets go while its bus still runs. bus_ is empty when SetUp threw before
        // making it.
        client_.reset();
        if (bus_) EXPECT_TRUE(bus_->stop());
    }

    // The reports' devices are in no registry of this test's home: every one counts.
    static DeviceStatsClient::Options everyDeviceEligible() {
        return {.isDeviceEligibleForStats = [](const std::string&) { return true; }};
    }

    // The client is made on first use, by which time SetUp has the bus running. A test that needs
    // other options assigns client_ itself before calling this.
    DeviceStatsClient& client() {
        if (!client_) client_ = DeviceStatsClient::create(nullptr, std::nullopt, everyDeviceEligible());
        return *client_;
    }

    // Reads the service's database file directly instead of asking the service. It returns -1
    // while there is no answer: no file yet, a failed open or query, or no value. No COUNT yields
    // -1, so a caller comparing with an expected count just sees a mismatch and can try again.
    std::int64_t count(const std::string& sql) const {
        std::error_code error;
        if (!std::filesystem::exists(DeviceStatsService::databaseURL(), error)) return -1;
        // The service may be making the schema right now.
        try {
            SQLiteConnection connection(DeviceStatsService::databaseURL().string(), 5000);
            return connection.queryInt64(sql).value_or(-1);
        } catch (const std::exception&) {
            return -1;
        }
    }
    // Returns at the first match, so it shows that a count was reached, not that it stays there.
    // Use it for counts that grow towards the expected value.
    bool eventuallyCounts(const std::string& sql, std::int64_t expected) const {
        const auto deadline = std::chrono::steady_clock::now() + kBusWait;
        while (std::chrono::steady_clock::now() < deadline) {
            if (count(sql) == expected) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Finds the service among the processes the bus started by comparing the target of
    // /proc/PID/exe with the built executable. A process that has already gone has no readable
    // link and is skipped.
    std::optional<pid_t> serviceProcess() const {
        for (const pid_t process : bus_->startedProcesses()) {
            std::error_code error;
            const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", error);
            if (!error && executable == std::filesystem::canonical(WEXLO_STATS_SERVICE_EXECUTABLE)) return process;
        }
        return std::nullopt;
    }

    WexTesting::TemporaryFolder folder_;
    WexTesting::ScopedEnvironment environment_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::shared_ptr<DeviceStatsClient> client_;
};

TEST_F(StatsServiceBus, StoresReportsAnswersQuestionsAndDeletes) {
    client().deviceFound(phone("PHONE-1"));
    client().deviceLost(phone("PHONE-1"));
    ASSERT_TRUE(eventuallyCounts("SELECT COUNT(*) FROM device_alias WHERE alias = 'PHONE-1'", 1));
    // The found and the lost report carry the same reading, and the two together leave one battery
    // row.
    ASSERT_TRUE(eventuallyCounts("SELECT COUNT(*) FROM battery_obs", 1));

    // The same batch twice is stored once.
    platform::xpc::XPCClient raw(platform::xpc::BusServiceAddress::xpcService(kDeviceStatsServiceName()), {});
    raw.connect();
    ASSERT_TRUE(raw.serviceObject());
    // The event's device field is an index into the batch's own devices, so 0 means the one just
    // added. The same id gives the same content each time, which makes the second PHONE-2 message
    // a true duplicate.
    const auto batchBytes = [](const std::string& id) {
        ObservationBatch batch;
        batch.devices.push_back({.id = id, .kind = 1, .model = "Phone1,1", .name = "Phone"});
        batch.events.push_back(
            {.device = 0, .ts = static_cast<std::int64_t>(kSeen), .signal = StatsSignal::hostConnection, .value = 1});
        return platform::xpc::XPCObject::data(statsPropertyListEncoder().encode(batch));
    };
    // Event rows carry only a device key, so the count reaches them through the alias table.
    const auto events = [](const std::string& id) {
        return "SELECT COUNT(*) FROM event e JOIN device_alias a ON a.device_key = e.device_key WHERE a.alias = '" + id +
               "'";
    };
    raw.serviceObject()->send(kWexStats2IngestMember, {batchBytes("PHONE-2")});
    raw.serviceObject()->send(kWexStats2IngestMember, {batchBytes("PHONE-2")});
    // Batches are stored in the order sent, each after its device's alias:
    // once the event of a later batch is in, both copies have been stored.
    raw.serviceObject()->send(kWexStats2IngestMember, {batchBytes("PHONE-3")});
    ASSERT_TRUE(eventuallyCounts(events("PHONE-3"), 1));
    EXPECT_EQ(count("SELECT COUNT(*) FROM device_alias WHERE alias = 'PHONE-2'"), 1);
    EXPECT_EQ(count(events("PHONE-2")), 1);

    const auto start = WexBase::Date::fromUnixTime(kSeen - 3600);
    const auto end = WexBase::Date::fromUnixTime(kSeen + 3600);
    // The timeline must hold at least one bucket. The four calls after it have their results
    // discarded: they only have to return without throwing.
    EXPECT_FALSE(client().timeline("PHONE-1", {.start = start, .end = end, .bucketSeconds = 3600}).buckets.empty());
    (void)client().summary("PHONE-1", start, end);
    (void)client().allTimeSummary("PHONE-1");
    (void)client().sessions("PHONE-1", start, end);
    (void)client().batteryHealth("PHONE-1");
    // Three bytes that are no encoded query. The service still replies with one data object, and
    // the error is inside it as a Failure response, not raised as an XPC error.
    const auto failure = raw.serviceObject()->call(kWexStats2QueryMember, {platform::xpc::XPCObject::data({1, 2, 3})}, kBusWait);
    ASSERT_EQ(failure.size(), 1u);
    const auto answer = statsPropertyListDecoder().decode<StatsResponse>(*failure.front().dataValue());
    EXPECT_TRUE(std::holds_alternative<StatsResponse::Failure>(answer.value));

    WexTesting::Inbox<bool> deleted;
    client().deleteData("PHONE-1", [&](bool result) { deleted.push(result); });
    EXPECT_EQ(deleted.waitFor(1, kBusWait), std::vector<bool>{true});
    // No polling is needed once the deletion has reported true. The hand-made batches carry no
    // battery readings, so zero rows in the whole table means PHONE-1's are gone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM battery_obs"), 0);
}

TEST_F(StatsServiceBus, AClientHandedTheEndpointIsServedByTheSameService) {
    WexTesting::Inbox<std::optional<platform::xpc::XPCEndpoint>> endpoints;
    client().getStatsServiceEndpoint([&](auto endpoint) { endpoints.push(endpoint); });
    const auto endpoint = endpoints.waitFor(1, kBusWait);
    ASSERT_EQ(endpoint.size(), 1u);
    ASSERT_TRUE(endpoint.front());
    // This second client is given the endpoint where the first was given none, so its report
    // travels over the endpoint.
    auto relayed = DeviceStatsClient::create(nullptr, endpoint.front(), everyDeviceEligible());
    relayed->deviceLost(phone("RELAYED"));
    ASSERT_TRUE(eventuallyCounts("SELECT COUNT(*) FROM device_alias WHERE alias = 'RELAYED'", 1));
    // One started process shows that the endpoint led to the running service and the bus did not
    // start another.
    EXPECT_EQ(bus_->startedProcesses().size(), 1u);
    EXPECT_NO_THROW((void)client().allTimeSummary("RELAYED"));
}

TEST_F(StatsServiceBus, AKilledServiceIsStartedAgainByTheNextFlushAndEndsCleanlyOnSIGTERM) {
    client().deviceLost(phone("BEFORE"));
    ASSERT_TRUE(eventuallyCounts("SELECT COUNT(*) FROM device_alias WHERE alias = 'BEFORE'", 1));
    const auto first = serviceProcess();
    ASSERT_TRUE(first);
    WexTesting::Inbox<std::string> losses;
    // The sink holds a reference to losses, so it has to be removed before that inbox goes out of
    // scope.
    platform::log::setSinkForTesting([&losses](const platform::log::Entry& entry) {
        if (entry.message == "Lost the connection to " + kDeviceStatsServiceName()) losses.push(std::string(entry.message));
    });
    kill(*first, SIGKILL);
    EXPECT_TRUE(bus_->waitForExit(*first, kBusWait));
    // The outcome is kept in a variable and asserted only after the sink is removed. An ASSERT
    // here would return at once on failure and leave the sink pointing at a destroyed inbox.
    const bool noticed = losses.waitFor(1, kBusWait).size() == 1;
    platform::log::setSinkForTesting({});
    ASSERT_TRUE(noticed);

    client().deviceLost(phone("AFTER"));
    ASSERT_TRUE(eventuallyCounts("SELECT COUNT(*) FROM device_alias WHERE alias = 'AFTER'", 1));
    const auto second = serviceProcess();
    ASSERT_TRUE(second);
    // A different process id shows that the second report was stored by a new run.
    EXPECT_NE(*second, *first);
    kill(*second, SIGTERM);
    // SIGTERM, unlike the SIGKILL above, lets main stop the runtime and return 0.
    EXPECT_EQ(bus_->waitForExit(*second, kBusWait), 0);
}

TEST_F(StatsServiceBus, ABatchIsKeptUntilStoredThoughTheServiceIsKilledAsItStarts) {
    // A retry delay of 100 ms lets the client send its batch again soon after each kill, which
    // keeps the three rounds short.
    client_ = DeviceStatsClient::create(nullptr, std::nullopt,
                                        {.isDeviceEligibleForStats = [](const std::string&) { return true; },
                                         .retryDelay = 100ms});
    // The comparison makes the query yield 1 or 0, so it reads as stored however many events the
    // report produced.
    const std::string stored = "SELECT COUNT(*) > 0 FROM event e JOIN device_alias a ON a.device_key = e.device_key "
                               "WHERE a.alias = 'KILLED'";
    client_->deviceLost(phone("KILLED"));
    // Each run the bus starts for the batch is killed the moment it appears,
    // three times, unless one stored the batch first.
    std::vector<pid_t> killed;
    for (int run = 0; run < 3; ++run) {
        std::optional<pid_t> started;
        bool alreadyStored = false;
        const auto deadline = std::chrono::steady_clock::now() + kBusWait;
        while (!started && !alreadyStored && std::chrono::steady_clock::now() < deadline) {
            started = serviceProcess();
            // A run killed in an earlier round does not count as a new one, should the bus still
            // list it.
            if (started && std::find(killed.begin(), killed.end(), *started) != killed.end()) started.reset();
            // Checked only when no new run is in sight. If the last run stored the batch before it
            // was killed, the client has no reason to cause another, and waiting for one would use
            // up the whole deadline.
            if (!started) alreadyStored = count(stored) == 1;
            if (!started && !alreadyStored) std::this_thread::sleep_for(1ms);
        }
        if (alreadyStored) break;
        ASSERT_TRUE(started) << "the client sent the batch again after run " << run;
        kill(*started, SIGKILL);
        ASSERT_TRUE(bus_->waitForExit(*started, kBusWait));
        killed.push_back(*started);
    }
    // Without at least one kill the test would have shown nothing about keeping the batch.
    ASSERT_FALSE(killed.empty());
    EXPECT_TRUE(eventuallyCounts(stored, 1)) << "the batch reached a run that lived";
}

} // namespace
