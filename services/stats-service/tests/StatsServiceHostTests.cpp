// The statistics service in this process on the loopback bus: the protocol's
// four members against a real store in a temporary folder, the bounds on
// what a peer may send, the service without a store, peers refused and the
// maintenance schedule on a manual clock.

#include "stats/Query/StatsCoders.hpp"
#include "stats/Query/StatsQuery.hpp"
#include "stats/Query/StatsResponse.hpp"
#include "stats/Records/ObservationBatch.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/Service/DeviceStatsService.hpp"
#include "stats/Service/StatsServiceNames.hpp"
#include "stats/Service/WexStats2Protocol.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <set>
#include <mutex>
#include <thread>

using namespace WexStats;
using namespace platform::xpc;
using namespace std::chrono_literals;

namespace {

// Unix seconds, the base of every timestamp here. makeService sets the service's clock one hour
// later, so the data is recent but never in the future.
constexpr std::int64_t kT = 1765800000;
// The limit for every call and wait in these tests; a wait ends as soon as its condition holds.
constexpr auto kWait = 10s;

// One device, one battery reading and the given number of events, one second apart so that no two
// share a timestamp. The device fields of the events and of the reading are indexes into devices,
// so 0 is the single entry.
ObservationBatch batchFor(const std::string& id, std::int64_t ts = kT, std::size_t events = 1) {
    ObservationBatch batch;
    batch.devices.push_back({.id = id, .kind = 0, .model = "Device1,1", .name = "Buds"});
    for (std::size_t index = 0; index < events; ++index) {
        batch.events.push_back({.device = 0,
                                .ts = ts + static_cast<std::int64_t>(index),
                                .signal = StatsSignal::hostConnection,
                                .value = 1});
    }
    batch.battery.push_back({.device = 0, .ts = ts, .part = 0, .level = 80});
    return batch;
}

// Answers from a table; blocks while the test holds the gate.
class GatedResolver : public StatsDeviceIdentityResolving {
public:
    // The call is counted and announced before it waits at the gate, so waitForCalls can tell that
    // a caller has arrived while it is still blocked. An identifier that was never added gives no
    // identity.
    std::optional<Identity> resolveIdentity(const std::string& identifier) override {
        std::unique_lock lock(mutex_);
        ++calls_;
        changed_.notify_all();
        // The wait releases the mutex, so open(), close() and waitForCalls can run while a caller
        // is held here.
        changed_.wait(lock, [&] { return open_; });
        const auto found = identities_.find(identifier);
        return found == identities_.end() ? std::nullopt : std::optional(found->second);
    }
    void add(const std::string& canonical, const std::set<std::string>& identifiers) {
        std::lock_guard lock(mutex_);
        // Every identifier in the set maps to the same identity, so a lookup by any of them finds
        // the canonical one.
        for (const auto& identifier : identifiers) identities_[identifier] = Identity{canonical, identifiers};
    }
    // No notification is needed: nobody waits for the gate to shut, and the next caller reads
    // open_ for itself.
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Counts calls since the resolver was made, not since this wait began. It returns false when
    // kWait runs out first.
    bool waitForCalls(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return calls_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Identity> identities_;
    bool open_ = true;
    int calls_ = 0;
};

// Service and clients meet on the fixture's loopback bus. Tests keep them as local variables, so
// they are gone before the bus, the resolver and the folder are destroyed.
class StatsServiceHostTest : public ::testing::Test {
protected:
    // Log files stay out of the user's folders.
    void SetUp() override { environment.set("WEXLO_HOME", (folder.path() / "home").string()); }

    std::filesystem::path databaseURL() const { return folder.path() / "Library" / "WexStats2.sqlite"; }

    // Returns a service that is already activated. A test's own resolver is kept, but its now is
    // replaced by the fixed time. Without a url the database goes into the fixture's folder, where
    // count() looks for it.
    std::unique_ptr<DeviceStatsService> makeService(StatsServiceHost::Options host = {},
                                                    std::optional<std::filesystem::path> url = std::nullopt) {
        if (!host.identityResolver) host.identityResolver = resolver;
        host.now = [] { return WexBase::Date::fromUnixTime(static_cast<double>(kT + 3600)); };
        auto service = std::make_unique<DeviceStatsService>(DeviceStatsService::Options{
            .databaseURL = url.value_or(databaseURL()), .host = std::move(host), .transport = bus->transportFactory()});
        service->activate();
        return service;
    }

    // Without arguments the client connects to the service's published name. A test passes a peer
    // to appear as another process, or a service to connect through an endpoint.
    std::unique_ptr<XPCClient> connect(std::optional<XPCPeer> peer = std::nullopt,
                                       std::optional<BusServiceAddress> service = std::nullopt) {
        auto client = std::make_unique<XPCClient>(service.value_or(BusServiceAddress::xpcService(kDeviceStatsServiceName())),
                                                  XPCClient::Options{.transport = bus->transportFactory(peer)});
        client->connect();
        return client;
    }

    // Throws an XPCError when there is no service object, so a client that was turned away fails
    // with the same type as a failed call.
    static XPCObject::Array call(XPCClient& client, const char* member, XPCObject::Array arguments) {
        const auto service = client.serviceObject();
        if (!service) throw XPCError(XPCError::Code::invalid, "not connected");
        return service->call(member, std::move(arguments), kWait);
    }

    // A one-way message: it returns before the batch is stored, so a test must poll or make a call
    // before it counts rows. The client must be connected, as the service object is used
    // unchecked.
    static void send(XPCClient& client, const ObservationBatch& batch) {
        client.serviceObject()->send(kWexStats2IngestMember, {XPCObject::data(statsPropertyListEncoder().encode(batch))});
    }

    // Gives nothing when the reply is empty or holds no data, which is how a service without a
    // store answers. A failed query is different: it arrives as a StatsResponse holding a Failure.
    static std::optional<StatsResponse> ask(XPCClient& client, const WexBase::Data& bytes) {
        const auto reply = call(client, kWexStats2QueryMember, {XPCObject::data(bytes)});
        const auto data = reply.empty() ? std::nullopt : reply.front().dataValue();
        if (!data) return std::nullopt;
        return statsPropertyListDecoder().decode<StatsResponse>(*data);
    }
    static std::optional<StatsResponse> ask(XPCClient& client, const StatsQuery& query) {
        return ask(client, statsPropertyListEncoder().encode(query));
    }

    std::int64_t count(const std::string& sql) const {
        SQLiteConnection connection(databaseURL().string(), 5000);
        return connection.queryInt64(sql).value_or(-1);
    }
    // Waits until the query counts `expected` (the ingest queue works behind the reply).
    bool eventuallyCounts(const std::string& sql, std::int64_t expected) const {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            if (count(sql) == expected) return true;
            std::this_thread::sleep_for(10ms);
        }
        // One last look, so a count reached during the final sleep still passes.
        return count(sql) == expected;
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    std::shared_ptr<LoopbackBus> bus = LoopbackBus::create();
    std::shared_ptr<GatedResolver> resolver = std::make_shared<GatedResolver>();
};

TEST_F(StatsServiceHostTest, StoresBatchesOnceAndAnswersEveryQuestionWithItsCase) {
    auto service = makeService();
    auto client = connect();
    const auto batch = batchFor("HEADSET-1");
    send(*client, batch);
    // The answer comes once the batch is committed.
    const auto stored = call(*client, kWexStats2IngestMember, {XPCObject::data(statsPropertyListEncoder().encode(batch))});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().boolValue(), true);
    // The same batch went in twice, first one-way and then as a call, yet it leaves one battery
    // row and one event.
    EXPECT_EQ(count("SELECT COUNT(*) FROM battery_obs"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM event WHERE signal = 2"), 1);

    const auto start = WexBase::Date::fromUnixTime(static_cast<double>(kT - 3600));
    const auto end = WexBase::Date::fromUnixTime(static_cast<double>(kT + 3600));
    // expectedCase is the index of the alternative held by the response's variant: 0 timeline, 1
    // summary, 2 sessions, 3 battery health. Both summary questions share case 1, and a device
    // never seen also gets a summary, not a failure.
    const struct {
        const char* name;
        StatsQuery query;
        std::size_t expectedCase;
    } cases[] = {
        {"timeline", {StatsQuery::Timeline{"HEADSET-1", {.start = start, .end = end, .bucketSeconds = 3600}}}, 0},
        {"range summary", {StatsQuery::RangeSummary{"HEADSET-1", start, end}}, 1},
        {"all-time summary", {StatsQuery::AllTimeSummary{"HEADSET-1"}}, 1},
        {"sessions", {StatsQuery::Sessions{"HEADSET-1", start, end}}, 2},
        {"battery health", {StatsQuery::BatteryHealth{"HEADSET-1"}}, 3},
        {"a device never seen", {StatsQuery::AllTimeSummary{"UNKNOWN"}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = ask(*client, c.query);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->value.index(), c.expectedCase);
    }
    const auto timeline = ask(*client, cases[0].query);
    ASSERT_TRUE(timeline);
    EXPECT_FALSE(std::get<StatsResponse::Timeline>(timeline->value).timeline.buckets.empty());

    WexTesting::LogLines log;
    // Three bytes that are no encoded query. The peer must get a Failure with a description, and
    // the log a line about it.
    const auto failure = ask(*client, WexBase::Data{'n', 'o', 't'});
    ASSERT_TRUE(failure);
    ASSERT_TRUE(std::holds_alternative<StatsResponse::Failure>(failure->value));
    EXPECT_FALSE(std::get<StatsResponse::Failure>(failure->value).description.empty());
    // Flushed first, so that the line is there to be found.
    WexFoundation::DiskLog::flush();
    EXPECT_TRUE(log.contains("Query failed: "));
}

TEST_F(StatsServiceHostTest, DeletesADeviceKnownUnderTwoIdentifiers) {
    resolver->add("HEADSET-1", {"HEADSET-1", "HEADSET-ALIAS"});
    auto service = makeService();
    auto client = connect();
    send(*client, batchFor("HEADSET-1"));
    // A minute later than the first batch. Both identifiers resolve to one device, so readings at
    // the same time would not be told apart as two.
    send(*client, batchFor("HEADSET-ALIAS", kT + 60));
    ASSERT_TRUE(eventuallyCounts("SELECT COUNT(*) FROM battery_obs", 2));
    // Two rows under a single device key: the alias was joined to the canonical device when it was
    // stored.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT device_key) FROM battery_obs"), 1);

    // Deleting by the alias must also remove what was reported under the other identifier.
    const auto reply = call(*client, kWexStats2DeleteDataMember, {XPCObject::string("HEADSET-ALIAS")});
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply.front().boolValue(), true);
    EXPECT_EQ(count("SELECT COUNT(*) FROM battery_obs"), 0);
}

TEST_F(StatsServiceHostTest, RefusesBatchesAPeerCouldUseToExhaustTheService) {
    auto service = makeService();
    auto client = connect();
    auto longText = batchFor("LONG");
    // One byte over the limit, so the check is tested right at its edge.
    longText.devices.front().name = std::string(kWexStats2MaxTextBytes + 1, 'x');
    // The events alone use up the limit; what batchFor adds to them takes the batch over it.
    const auto tooMany = batchFor("MANY", kT, kWexStats2MaxBatchEntries);
    WexBase::Data huge = statsPropertyListEncoder().encode(batchFor("HUGE"));
    // A valid batch padded with zeros to 4194305 bytes, one more than allowed, so its size is what
    // gets it refused.
    huge.resize(kWexStats2MaxPayloadBytes + 1, 0);
    const struct {
        const char* name;
        WexBase::Data payload;
        const char* reason;
    } cases[] = {
        {"a text over 1 KiB", statsPropertyListEncoder().encode(longText), "exceeds 1024"},
        {"more than 10,000 entries", statsPropertyListEncoder().encode(tooMany), "entries exceed 10000"},
        {"a payload over 4 MiB", huge, "exceeds 4194304"},
        {"bytes that are no batch", WexBase::Data{1, 2, 3}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WexTesting::LogLines log;
        const auto answer = call(*client, kWexStats2IngestMember, {XPCObject::data(c.payload)});
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer.front().boolValue(), false);
        // A batch sent after it is stored: the refused one was never queued.
        send(*client, batchFor("AFTER-" + std::string(c.name)));
        ASSERT_TRUE(eventuallyCounts("SELECT COUNT(*) FROM device_alias WHERE alias = 'AFTER-" + std::string(c.name) + "'", 1));
        WexFoundation::DiskLog::flush();
        const auto lines = log.lines();
        // The failure message and the reason must be on the same line, so another line that
        // happens to hold the number does not count.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("Failed to decode observation batch: ") != std::string::npos &&
                   line.find(c.reason) != std::string::npos;
        }));
    }
    // The refused batches left no alias behind, so nothing of them was stored in part.
    EXPECT_EQ(count("SELECT COUNT(*) FROM device_alias WHERE alias IN ('LONG', 'MANY', 'HUGE')"), 0);
}

TEST_F(StatsServiceHostTest, BoundsTheBatchesWaitingForTheStoreAndLogsOncePerStreak) {
    auto service = makeService({.maxWaitingBatches = 2});
    auto client = connect();
    // With the gate shut, the first batch stops inside the resolver and those behind it have to
    // wait.
    resolver->close();
    send(*client, batchFor("FIRST"));
    // FIRST must have reached the resolver before more are sent. Otherwise it could still be
    // taking one of the two waiting places, and a different set would be dropped.
    ASSERT_TRUE(resolver->waitForCalls(1));
    WexTesting::LogLines log;
    // Two of the five fit in the queue, WAITING-0 and WAITING-1; WAITING-2 to WAITING-4 are
    // dropped.
    for (int index = 0; index < 5; ++index) send(*client, batchFor("WAITING-" + std::to_string(index)));
    // A round trip on the same connection: every one-way message before it was handled.
    call(*client, kWexStats2GetEndpointMember, {});
    resolver->open();
    // One batch in progress plus two waiting makes three aliases.
    ASSERT_TRUE(eventuallyCounts("SELECT COUNT(*) FROM device_alias", 3));
    EXPECT_EQ(count("SELECT COUNT(*) FROM device_alias WHERE alias IN ('FIRST', 'WAITING-0', 'WAITING-1')"), 3);
    WexFoundation::DiskLog::flush();
    const auto lines = log.lines();
    // Three batches were dropped in a row, but the log has one line for the whole streak.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& line) { return line.find("Dropping observation batches") != std::string::npos; }),
              1);
}

TEST_F(StatsServiceHostTest, WithoutAStoreAnswersNoDataAndFalseButHandsOutItsEndpoint) {
    std::filesystem::create_directories(folder.path() / "blocked");
    // The database's folder is a file: the store cannot be opened.
    std::ofstream(folder.path() / "blocked" / "Library") << "x";
    auto service = makeService({}, folder.path() / "blocked" / "Library" / "WexStats2.sqlite");
    ASSERT_FALSE(service->host()->hasStore());
    auto client = connect();
    // No response at all, unlike a query that fails against a working store, which is answered
    // with a Failure.
    EXPECT_FALSE(ask(*client, StatsQuery{StatsQuery::AllTimeSummary{"HEADSET-1"}}));
    EXPECT_EQ(call(*client, kWexStats2DeleteDataMember, {XPCObject::string("HEADSET-1")}).front().boolValue(), false);
    EXPECT_TRUE(call(*client, kWexStats2GetEndpointMember, {}).front().endpointValue());
}

TEST_F(StatsServiceHostTest, ServesTheEndpointsConnectionsFromTheSameHostAndRefusesIntruders) {
    auto service = makeService();
    auto client = connect();
    const auto endpoint = call(*client, kWexStats2GetEndpointMember, {}).front().endpointValue();
    ASSERT_TRUE(endpoint);
    // Connects through the endpoint in place of the service's name.
    auto relayed = connect(std::nullopt, BusServiceAddress::endpoint(*endpoint));
    send(*relayed, batchFor("RELAYED"));
    ASSERT_TRUE(eventuallyCounts("SELECT COUNT(*) FROM device_alias WHERE alias = 'RELAYED'", 1));
    // Asked over the first connection about a device reported over the second.
    const auto summary = ask(*client, StatsQuery{StatsQuery::AllTimeSummary{"RELAYED"}});
    ASSERT_TRUE(summary);
    EXPECT_TRUE(std::holds_alternative<StatsResponse::Summary>(summary->value));

    // A process of the installation without the product's app group fails the requirement.
    auto outsider = XPCPeer::currentProcess({});
    ASSERT_TRUE(outsider.identity);
    outsider.identity->appGroups.clear();
    auto intruder = connect(outsider);
    // A refusal can show in two ways: no service object after connecting, or an XPCError from the
    // first call. Either one counts.
    bool refused = !intruder->serviceObject();
    if (!refused) {
        try {
            call(*intruder, kWexStats2DeleteDataMember, {XPCObject::string("RELAYED")});
        } catch (const XPCError&) {
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
    // The device is still there, so the intruder's deletion had no effect.
    EXPECT_EQ(count("SELECT COUNT(*) FROM device_alias WHERE alias = 'RELAYED'"), 1);
}

TEST_F(StatsServiceHostTest, RunsMaintenanceEveryHalfHourOnTheBootClock) {
    platform::dispatch::ManualClock clock;
    // Shared with the completion callback, which holds its own reference and so can still push a
    // late result.
    auto results = std::make_shared<WexTesting::Inbox<platform::dispatch::BackgroundActivityScheduler::Result>>();
    auto service = makeService({.maintenanceScheduler = {.clock = clock,
                                                         .onCompletion = [results](auto result) { results->push(result); }}});
    // Moves the clock 2400 seconds, ten minutes past the half hour, so the first run is due
    // without any real waiting.
    clock.advance(std::chrono::seconds(1800 + 600));
    // The first result is awaited before the clock moves again, so the two advances cannot merge
    // into a single run.
    const auto first = results->waitFor(1, kWait);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.front(), platform::dispatch::BackgroundActivityScheduler::Result::finished);
    clock.advance(std::chrono::seconds(1800 + 600));
    // The inbox still holds the first result, so a size of two means one further run.
    EXPECT_EQ(results->waitFor(2, kWait).size(), 2u);
}

} // namespace
