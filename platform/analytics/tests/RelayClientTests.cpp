/*
 * Checks the relay client against a real HTTP server on this computer, and the recording client in
 * memory. The server records each request, so tests wait for a number of requests and then compare
 * their bodies and order. Tests of retry and discard give the client a manual clock, so the retry
 * interval passes only when the test advances it. Log lines are captured to show what the client
 * does and does not write there.
 */
#include "platform/analytics/RecordingClient.hpp"
#include "platform/analytics/RelayClient.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/log/Logger.hpp"
#include "testing/LogLines.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <thread>

using namespace platform::analytics;
using WexTesting::HttpReply;
using WexTesting::LoopbackHttpServer;
using WexTesting::RecordedRequest;

namespace {

const std::string kRelayTestAppID = "3D9F2A61-7C4E-4B08-9E15-A6C3F0D72B94";

// Returns the same two entries for each signal and notes what it was asked. "kind" is also a
// parameter of some test signals, which shows that the signal's own value wins. The vectors need
// no lock because send() calls enrich() on the test's own thread.
class FixedEnricher final : public SignalEnricher {
public:
    Parameters enrich(const std::string& signalType, const std::optional<std::string>& clientUser,
                      std::optional<double>) override {
        seenTypes.push_back(signalType);
        seenUsers.push_back(clientUser);
        return {{"process", "relaytest"}, {"kind", "from enricher"}};
    }
    std::vector<std::string> seenTypes;
    std::vector<std::optional<std::string>> seenUsers;
};

// Every log line of the process, for checks of what is never logged.
using RelayLogLines = WexTesting::LogLines;

// Made without a namespace, so the bodies expected below have no "namespace" key.
std::shared_ptr<Configuration> relayConfiguration(std::string url) {
    return std::make_shared<Configuration>(kRelayTestAppID, std::nullopt, std::move(url), std::nullopt);
}

// at() throws when the body has no "type", which fails the test instead of comparing an empty
// text.
std::string relaySignalType(const RecordedRequest& request) { return nlohmann::json::parse(request.body).at("type"); }

} // namespace

TEST(RelayClient, PostsOneJsonBodyPerSignalWithEnricherEntries) {
    RelayLogLines log;
    LoopbackHttpServer server;
    server.reply("/t", {.status = 200});
    auto client = RelayClient::make();
    auto enricher = std::make_shared<FixedEnricher>();
    const auto configuration = relayConfiguration(server.url("/t"));

    client->send("Before Configuration", {{"a", "1"}}); // dropped: not configured yet
    client->initialize(configuration);
    const WexBase::UUID session;
    // Set after initialize() on purpose: the client shares this object and reads it at each send,
    // so later changes must still show in the signals.
    configuration->setSessionID(session);
    configuration->setMetadataEnrichers({enricher});
    client->setDefaultUser("USER-1234");
    client->send("Device Added", {{"kind", "headset"}, {"model", "Device8,1"}});
    client->send("Existing Device", {}, 2.5, "CUSTOM-USER");

    const auto requests = server.waitForRequests(2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/t");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    const auto first = nlohmann::json::parse(requests[0].body);
    // The whole object is compared, so an extra key would fail too: no "floatValue" may appear, as
    // none was given. "kind" stays "headset" although the enricher offers another value.
    EXPECT_EQ(first, (nlohmann::json{{"appID", kRelayTestAppID},
                                     {"type", "Device Added"},
                                     {"clientUser", "USER-1234"},
                                     {"sessionID", session.uuidString()},
                                     {"payload", {{"kind", "headset"}, {"model", "Device8,1"}, {"process", "relaytest"}}}}));
    const auto second = nlohmann::json::parse(requests[1].body);
    EXPECT_EQ(second.at("type"), "Existing Device");
    EXPECT_EQ(second.at("clientUser"), "CUSTOM-USER");
    EXPECT_EQ(second.at("floatValue"), 2.5);
    // This signal has no parameters of its own, so here the enricher's "kind" is used.
    EXPECT_EQ(second.at("payload"), (nlohmann::json{{"kind", "from enricher"}, {"process", "relaytest"}}));
    EXPECT_EQ(enricher->seenTypes, (std::vector<std::string>{"Device Added", "Existing Device"}));
    EXPECT_EQ(enricher->seenUsers[1], "CUSTOM-USER");

    // A third request would mean that the signal sent before initialize() had been kept.
    EXPECT_EQ(server.requests().size(), 2u);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("USER-1234"), std::string::npos) << line;
        EXPECT_EQ(line.find("Device8,1"), std::string::npos) << line;
    }
}

// Signals go only to https relays (http only to this computer), and never to
// the unconfigured default under .invalid.
TEST(RelayClient, RefusesRelaysThatAreNotHttpsOrUnderInvalid) {
    // Besides the scheme, the cases cover capitals and a trailing dot in the host, user
    // information and a port around it, and "invalid" as the first label, which is an ordinary
    // host.
    const std::pair<const char*, bool> cases[] = {
        {"https://telemetry.example.org/t", true},
        {"http://127.0.0.1:9/t", true},
        {"http://telemetry.example.org/t", false},
        {"ftp://telemetry.example.org/t", false},
        {"https://telemetry.wexlo.invalid/t", false},
        {"https://TELEMETRY.WEXLO.INVALID./t", false},
        {"https://user@invalid:443/t", false},
        {"https://invalid.example.org/t", true},
        {"not a url", false},
    };
    for (const auto& [url, permitted] : cases) EXPECT_EQ(isPermittedRelayURL(url), permitted) << url;

    RelayLogLines log;
    auto client = RelayClient::make();
    client->initialize(relayConfiguration("http://telemetry.example.org/t"));
    EXPECT_FALSE(client->isConfigured());
    client->send("Device Added", {{"kind", "headset"}});
    EXPECT_EQ(client->pendingSignalCount(), 0u);
    const auto lines = log.lines();
    // The one line comes from initialize(); the dropped signal adds none.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("not https"), std::string::npos);
}

TEST(RelayClient, KeepsSignalsWhileTheRelayIsDownDroppingAndCountingTheOldest) {
    // Declared before the client, which holds only a raw pointer to it, so that it is destroyed
    // after the client.
    platform::dispatch::ManualClock clock;
    std::atomic<int> status{503}; // outlives the server, whose threads read it
    LoopbackHttpServer server;
    server.handle("/t", [&](const RecordedRequest&) { return HttpReply{.status = status.load()}; });
    auto client = RelayClient::make({.maximumPendingSignals = 3, .retryInterval = std::chrono::seconds(60), .clock = &clock});
    client->initialize(relayConfiguration(server.url("/t")));

    client->send("s0", {});
    // The request must have arrived before the wait for the timer, since the 503 answer is what
    // arms it.
    ASSERT_EQ(server.waitForRequests(1).size(), 1u);
    clock.waitForPendingTimers(1); // the retry, armed once s0 is back in the queue
    EXPECT_EQ(client->pendingSignalCount(), 1u);

    // s0 is back in the queue, so s1 and s2 fill it to the limit of 3 and s3 pushes out s0.
    for (const char* type : {"s1", "s2", "s3"}) client->send(type, {});
    EXPECT_EQ(client->pendingSignalCount(), 3u);
    EXPECT_EQ(client->droppedSignalCount(), 1u); // s0
    EXPECT_EQ(server.requests().size(), 1u);      // nothing is tried before the retry

    // Changed before the clock moves; otherwise the retry could meet 503 again and arm another
    // timer.
    status = 200;
    clock.advance(std::chrono::seconds(60));
    // Four in all: the failed try of s0, which is requests[0], and then the three signals that
    // were left, oldest first.
    const auto requests = server.waitForRequests(4);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(relaySignalType(requests[1]), "s1");
    EXPECT_EQ(relaySignalType(requests[2]), "s2");
    EXPECT_EQ(relaySignalType(requests[3]), "s3");
}

TEST(RelayClient, DiscardDropsWaitingSignalsAndTheOneInFlight) {
    platform::dispatch::ManualClock clock;
    LoopbackHttpServer server;
    // The held reply keeps the first request open, so the discard surely finds it in flight.
    server.reply("/t", {.status = 200, .hold = true});
    auto client = RelayClient::make({.clock = &clock});
    client->initialize(relayConfiguration(server.url("/t")));

    client->send("in flight", {});
    // Once the server has the request, its signal has left the queue, so the count below is of
    // "waiting" alone.
    ASSERT_EQ(server.waitForRequests(1).size(), 1u);
    client->send("waiting", {});
    EXPECT_EQ(client->pendingSignalCount(), 1u);
    client->discardPendingSignals();
    EXPECT_EQ(client->pendingSignalCount(), 0u);

    // The cancelled transfer is not put back: nothing is retried.
    server.releaseHeldReplies();
    // Ten minutes is well past the default retry interval of 60 seconds, so a retry armed by
    // mistake would come due here.
    clock.advance(std::chrono::minutes(10));
    client.reset();
    EXPECT_EQ(server.requests().size(), 1u);
}

// The address is never contacted, as this client has no network code. The discard is expected to
// raise its count and leave the recorded signal in place.
TEST(RecordingClient, RecordsEnrichedSignalsOnlyAfterInitialize) {
    RecordingClient client;
    auto enricher = std::make_shared<FixedEnricher>();
    client.send("dropped", {});
    const auto configuration = relayConfiguration("https://telemetry.example.org/t");
    configuration->setMetadataEnrichers({enricher});
    client.initialize(configuration);
    client.setDefaultUser("U");
    client.send("Device Added", {{"kind", "headset"}});
    client.discardPendingSignals();
    const auto signals = client.signals();
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals[0].type, "Device Added");
    EXPECT_EQ(signals[0].parameters, (Parameters{{"kind", "headset"}, {"process", "relaytest"}}));
    EXPECT_EQ(signals[0].user, "U");
    EXPECT_EQ(client.initializeCount(), 1u);
    EXPECT_EQ(client.discardCount(), 1u);
}
