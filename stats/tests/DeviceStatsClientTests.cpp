// The statistics client against a recording service on the loopback bus,
// its queue on a manual clock: when batches go out, what a report yields,
// sleep and wake, and how answers and failures reach the caller.

#include "StatsTestSupport.hpp"
#include "ClientTestSupport.hpp"

#include "stats/Client/DeviceStatsClient.hpp"
#include "stats/Query/StatsCoders.hpp"
#include "stats/Query/StatsQuery.hpp"
#include "stats/Query/StatsResponse.hpp"
#include "stats/Service/StatsServiceNames.hpp"
#include "stats/Service/WexStats2Protocol.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCServer.hpp"
#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace WexStats;
using namespace platform::xpc;
using namespace std::chrono_literals;
using WexFoundation::Battery;
using WexFoundation::Device;

namespace {

// The time the test devices carry. The client's own clock function returns 100 seconds more, so a
// test can tell which of the two ended up in an event.
constexpr double kClientNow = 1765800000;

// A phone with one battery: after its first report, an unchanged heartbeat
// report yields exactly one battery observation.
Device phone(std::string id = "PHONE-1") {
    auto device = StatsTesting::headset(std::move(id));
    device.kind = WexFoundation::DeviceKind::mobile;
    device.updatedAt = {WexBase::Date::fromUnixTime(kClientNow)};
    device.batteries = {Battery(Battery::Position::main, 0.5, Battery::ChargeState::discharging)};
    return device;
}

// Counts across all devices of the batch, so a test that cares about the sender has to check the
// device as well.
std::size_t countOf(const ObservationBatch& batch, StatsSignal signal, std::int64_t value) {
    return static_cast<std::size_t>(std::count_if(batch.events.begin(), batch.events.end(), [&](const SignalEvent& e) {
        return e.signal == signal && e.value == value;
    }));
}

// Connects a client to a server on an in-memory bus. Tests steer the service through ingestAnswer
// and queryReply, read what it received from the batches inbox, and move the flush and retry
// timers by advancing the manual clock.
class DeviceStatsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto object = std::make_shared<XPCExportedObject>();
        // The handler holds its own shares of the inbox and the answer. It records the batch
        // before it replies, so a test that has seen a batch arrive cannot assume that the client
        // already has the answer.
        object->handle(kWexStats2IngestMember, [batches = batches, answer = ingestAnswer](const XPCMessage& message,
                                                                                          XPCReply reply) {
            batches->push(statsPropertyListDecoder().decode<ObservationBatch>(*message.argument(0).dataValue()));
            // A reply dropped unanswered reaches the client as replyInvalid.
            if (const auto stored = answer->load(); stored != kNoAnswer) reply({XPCObject::boolean(stored == 1)});
        });
        // Storing the reply keeps the request open. Letting it go would end the request at once as
        // an invalid reply, and the timeout could not be tested.
        object->handle(kWexStats2QueryMember, [this](const XPCMessage&, XPCReply reply) {
            if (queryReply) reply(*queryReply);
            else heldReplies.push_back(reply);
        });
        server = std::make_unique<XPCServer>(BusServiceAddress::xpcService(kDeviceStatsServiceName()), object, nullptr,
                                             XPCServer::Options{.transport = bus->transportFactory()});
        server->resume();
    }

    // The client's `now` is fixed and does not follow the manual clock: advancing the clock fires
    // timers but leaves event times unchanged.
    std::shared_ptr<DeviceStatsClient> makeClient(std::shared_ptr<DeviceStatsSnapshotProvider> provider = nullptr,
                                                  std::chrono::milliseconds requestTimeout = 10s) {
        return DeviceStatsClient::create(
            std::move(provider), std::nullopt,
            {.transport = bus->transportFactory(),
             .clock = &clock,
             .now = [] { return WexBase::Date::fromUnixTime(kClientNow + 100); },
             .isDeviceEligibleForStats = [](const std::string& id) { return id != "INELIGIBLE"; },
             .observeComputerSleepState =
                 [this](std::function<void(const bool&)> handler) {
                     // Keeps the client's handler so that a test can play the system: calling it
                     // with true means sleep, with false wake.
                     sleepHandler = std::move(handler);
                     return WexBase::Cancellable();
                 },
             .requestTimeout = requestTimeout});
    }

    // The reports run later in one block on the client's queue. The block refers to the client
    // without owning it, so the test has to keep the client alive until the block has run.
    void heartbeat(DeviceStatsClient& client, const Device& device, int times = 1) {
        client.queue().async([&client, device, times] {
            for (int index = 0; index < times; ++index) client.process(device, true);
        });
    }
    // An empty block run with sync returns after the work queued before it, so the effects of
    // earlier calls are in place.
    static void drain(DeviceStatsClient& client) { client.queue().sync([] {}); }
    // A found report, then the flush timer's full 10 seconds.
    void foundThenTimer(DeviceStatsClient& client, const Device& device) {
        client.deviceFound(device);
        // The report must be processed before the clock moves. Otherwise the timer would be armed
        // after the advance and its 10 seconds would still lie ahead.
        drain(client);
        clock.advance(10s);
    }
    // The batches received so far, after a round trip through the bus.
    std::vector<ObservationBatch> received(std::size_t atLeast) { return batches->waitFor(atLeast, 5s); }
    // No batch arrives within a short wait.
    bool nothingMore(std::size_t count) { return batches->waitFor(count + 1, 200ms).size() == count; }

    void answerQueries(const StatsResponse& response) {
        queryReply = XPCObject::Array{XPCObject::data(statsPropertyListEncoder().encode(response))};
    }

    // Clients get the address of this clock, so it must outlive them; the tests hold their clients
    // as local variables, which end before the fixture does.
    platform::dispatch::ManualClock clock;
    std::shared_ptr<LoopbackBus> bus = LoopbackBus::create();
    std::unique_ptr<XPCServer> server;
    std::shared_ptr<WexTesting::Inbox<ObservationBatch>> batches = std::make_shared<WexTesting::Inbox<ObservationBatch>>();
    // What the service answers to a batch: 1 stored, 0 refused, kNoAnswer nothing.
    static constexpr int kNoAnswer = -1;
    // Atomic because a test may change the answer while the service's handler reads it on another
    // thread.
    std::shared_ptr<std::atomic<int>> ingestAnswer = std::make_shared<std::atomic<int>>(1);
    // While this is empty, queries are held unanswered.
    std::optional<XPCObject::Array> queryReply;
    std::vector<XPCReply> heldReplies;
    std::function<void(const bool&)> sleepHandler;
};

TEST_F(DeviceStatsClientTest, SendsAtTwoHundredEntriesOrTenSecondsAfterTheFirstAppend) {
    auto client = makeClient();
    foundThenTimer(*client, phone());
    const auto first = received(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(countOf(first[0], StatsSignal::presence, 1), 1u);

    // Each unchanged report adds one battery observation, so 199 of them stay one entry below the
    // limit, and 9 seconds stay one second below the deadline.
    heartbeat(*client, phone(), 199);
    drain(*client);
    clock.advance(9s);
    EXPECT_TRUE(nothingMore(1)) << "199 entries wait for the timer";
    // The 200th entry sends the batch with no advance of the clock, which shows that the size
    // alone triggers it.
    heartbeat(*client, phone());
    const auto full = received(2);
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(full[1].count(), 200u);
    EXPECT_EQ(full[1].devices.size(), 1u) << "one record per device and batch";
    EXPECT_EQ(countOf(full[1], StatsSignal::presence, 1), 0u) << "presence only on the first report";

    // Appends after the first do not move the deadline.
    heartbeat(*client, phone());
    // Draining first ensures that the timer starts at this append, before the clock moves.
    drain(*client);
    clock.advance(5s);
    heartbeat(*client, phone());
    drain(*client);
    // This makes 10 seconds since the first append but 5 since the second. Both entries arrive in
    // one batch, so the second did not restart the timer, and no deadline left from the previous
    // batch, which had 1 second to go, split them.
    clock.advance(5s);
    const auto timed = received(3);
    ASSERT_EQ(timed.size(), 3u);
    EXPECT_EQ(timed[2].count(), 2u);
}

TEST_F(DeviceStatsClientTest, ALostDeviceIsSentAtOnceWithPresenceZero) {
    auto client = makeClient();
    // The device was not reported before, yet the batch must carry its record next to the event.
    // The clock stands still, so no timer can have sent it.
    client->deviceLost(phone("NEVER-SEEN"));
    const auto sent = received(1);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].devices.size(), 1u);
    EXPECT_EQ(sent[0].devices[0].id, "NEVER-SEEN");
    ASSERT_FALSE(sent[0].events.empty());
    EXPECT_EQ(sent[0].events.back().signal, StatsSignal::presence);
    EXPECT_EQ(sent[0].events.back().value, 0);
    // The phone's updatedAt is kClientNow and the client's now is 100 seconds later, so the event
    // takes the client's time.
    EXPECT_EQ(sent[0].events.back().ts, static_cast<std::int64_t>(kClientNow + 100)) << "the later of updatedAt and now";

    client->deviceFound(phone("INELIGIBLE"));
    client->deviceLost(phone("INELIGIBLE"));
    drain(*client);
    // Moving past the flush deadline rules out a batch that was merely waiting, not just one sent
    // at once.
    clock.advance(10s);
    EXPECT_TRUE(nothingMore(1));
}

TEST_F(DeviceStatsClientTest, SleepSendsAtOnceAndForgetsSnapshotsWakeWaitsForTheNextFlush) {
    // The provider lists no devices, so the phone is known to the client only through deviceFound.
    auto client = makeClient(std::make_shared<StatsTesting::ListedDevices>());
    ASSERT_TRUE(sleepHandler);
    client->deviceFound(phone());
    drain(*client);
    // Sleep has to flush without the timer, so the clock is not advanced before the batch is
    // expected.
    sleepHandler(true);
    const auto asleep = received(1);
    ASSERT_EQ(asleep.size(), 1u);
    EXPECT_EQ(countOf(asleep[0], StatsSignal::systemPower, 0), 1u);
    // The power event belongs to the system's own device id and not to the phone that shares the
    // batch.
    EXPECT_EQ(std::find_if(asleep[0].events.begin(), asleep[0].events.end(),
                           [](const SignalEvent& e) { return e.signal == StatsSignal::systemPower; })
                  ->device,
              SignalEvent::systemDevice);

    sleepHandler(false);
    drain(*client);
    clock.advance(10s);
    EXPECT_TRUE(nothingMore(1)) << "the wake event arms no timer";
    // The found report arms the timer that the wake event did not, and the one batch it sends
    // holds both.
    foundThenTimer(*client, phone());
    const auto awake = received(2);
    ASSERT_EQ(awake.size(), 2u);
    EXPECT_EQ(countOf(awake[1], StatsSignal::systemPower, 1), 1u);
    // An unchanged phone would yield no presence event if its earlier snapshot were still held, as
    // the first test shows.
    EXPECT_EQ(countOf(awake[1], StatsSignal::presence, 1), 1u) << "snapshots were forgotten at sleep";
}

// Each lost device makes a batch of its own, so the id of a batch's first device tells which one
// arrived. The service stays silent at first, then stores, then refuses.
TEST_F(DeviceStatsClientTest, KeepsEachBatchUntilTheServiceHasStoredItAndSendsThemAgainInOrder) {
    auto client = makeClient();
    const auto deviceOf = [](const ObservationBatch& batch) { return batch.devices.at(0).id; };
    ingestAnswer->store(kNoAnswer);
    client->deviceLost(phone("FIRST"));
    ASSERT_EQ(received(1).size(), 1u);
    // The retry timer appears once the failure has reached the client. Going on earlier would race
    // with that and make the order of the next sends uncertain.
    clock.waitForPendingTimers(1);

    // The next flush sends the kept batch first and the new one waits behind it.
    client->deviceLost(phone("SECOND"));
    // Two batches have arrived and both are FIRST: the second loss triggered another try of the
    // kept batch, and SECOND was not sent.
    auto sent = received(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(deviceOf(sent[1]), "FIRST");
    clock.waitForPendingTimers(1);
    EXPECT_TRUE(nothingMore(2)) << "nothing goes before the retry";

    // The second failure doubled the wait: 10 s bring nothing, 20 s the retry.
    ingestAnswer->store(1);
    clock.advance(10s);
    EXPECT_TRUE(nothingMore(2));
    // Together the two steps make the 20 seconds of the doubled wait. Had it stayed at 10, the
    // retry would have shown up in the check before this.
    clock.advance(10s);
    // One timer brings both batches: once FIRST is stored, SECOND follows without a wait of its
    // own.
    sent = received(4);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(deviceOf(sent[2]), "FIRST");
    EXPECT_EQ(deviceOf(sent[3]), "SECOND");
    // Far longer than the waits seen so far, so a retry still pending would fire within it.
    clock.advance(10min);
    EXPECT_TRUE(nothingMore(4)) << "stored batches are not sent again";

    // A batch the service refused would be refused again: it is not kept.
    ingestAnswer->store(0);
    client->deviceLost(phone("THIRD"));
    ASSERT_EQ(received(5).size(), 5u);
    ingestAnswer->store(1);
    client->deviceLost(phone("FOURTH"));
    // If the refused batch had been kept, the sixth arrival would be THIRD again, since kept
    // batches go first.
    sent = received(6);
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(deviceOf(sent[5]), "FOURTH");
    EXPECT_TRUE(nothingMore(6));
}

// Runs one query against six prepared replies. A null error marks the case that must succeed; the
// others must throw a FetchError with exactly the given text. One client serves them all, so a bad
// answer must not spoil the next query.
TEST_F(DeviceStatsClientTest, TurnsAnswersIntoResultsOrFetchErrors) {
    auto client = makeClient();
    const StatsResponse summary{StatsResponse::Summary{}};
    const struct {
        const char* name;
        std::optional<XPCObject::Array> reply;
        const char* error;
    } cases[] = {
        {"the expected case", XPCObject::Array{XPCObject::data(statsPropertyListEncoder().encode(summary))}, nullptr},
        {"empty", XPCObject::Array{XPCObject::data(statsPropertyListEncoder().encode(StatsResponse{StatsResponse::Empty{}}))},
         "Unexpected response"},
        {"another case",
         XPCObject::Array{XPCObject::data(statsPropertyListEncoder().encode(StatsResponse{StatsResponse::Sessions{}}))},
         "Unexpected response"},
        {"failure", XPCObject::Array{XPCObject::data(statsPropertyListEncoder().encode(StatsResponse{StatsResponse::Failure{"disk full"}}))},
         "disk full"},
        {"no data", XPCObject::Array{XPCObject::null()}, "No data returned from remote service"},
        {"bytes that are no answer", XPCObject::Array{XPCObject::data({1, 2, 3})},
         "Failed to decode response from remote service"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queryReply = c.reply;
        try {
            (void)client->allTimeSummary("PHONE-1");
            // Reached only when the call returned, so a case that expects an error fails here if
            // none was thrown.
            EXPECT_EQ(c.error, nullptr);
        } catch (const DeviceStatsClient::FetchError& error) {
            // Asserted first because the comparisons below need a text to compare with.
            ASSERT_NE(c.error, nullptr) << error.localizedDescription;
            EXPECT_EQ(error.localizedDescription, c.error);
            EXPECT_EQ(error.errorDescription(), c.error);
        }
    }
}

TEST_F(DeviceStatsClientTest, NoCallerWaitsForeverAndTransportFailuresComplete) {
    // The short timeout lets the held query end quickly. The manual clock is not advanced in this
    // test, so the timeout does not depend on it.
    auto client = makeClient(nullptr, 300ms);
    queryReply.reset();
    EXPECT_THROW((void)client->batteryHealth("PHONE-1"), XPCError) << "a held reply ends as the connection's error";

    // From here on no service answers. Both calls below must still run their callbacks, with false
    // and with no endpoint, instead of staying silent.
    server->invalidate();
    WexTesting::Inbox<bool> deleted;
    client->deleteData("PHONE-1", [&](bool result) { deleted.push(result); });
    WexTesting::Inbox<std::optional<XPCEndpoint>> endpoints;
    client->getStatsServiceEndpoint([&](auto endpoint) { endpoints.push(endpoint); });
    // The callbacks refer to the local inboxes, so the test waits for both before it returns. The
    // 15 seconds are an upper limit for a slow machine, well above the request timeout of 300 ms.
    EXPECT_EQ(deleted.waitFor(1, 15s), std::vector<bool>{false});
    const auto endpoint = endpoints.waitFor(1, 15s);
    ASSERT_EQ(endpoint.size(), 1u);
    EXPECT_FALSE(endpoint[0]);
}

} // namespace
