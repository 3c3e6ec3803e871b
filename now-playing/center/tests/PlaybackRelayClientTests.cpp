// The service's client against a scripted service on the loopback bus:
// requests and their errors, pushes in both directions, activation across
// connection states and service restarts, and peers that are not the service.

#include "now-playing/center/PlaybackRelayClient.hpp"
#include "now-playing/center/PlaybackRelayInterface.hpp"
#include "now-playing/center/tests/PlaybackRelayTestSupport.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCServer.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace WexNowPlaying;
using namespace platform::xpc;
using namespace std::chrono_literals;
using WexBase::Value;
using WexNowPlayingTesting::ScriptedRelay;

namespace {

// An upper limit, not a delay: eventuallyLogs returns as soon as its lines are there. It is also
// the request time-out that client() uses by default.
constexpr auto kClientWait = 10s;

NowPlayingOriginData origin(std::int64_t id) { return NowPlayingOriginData(id, "Origin " + std::to_string(id), id == 1, std::nullopt); }

// Runs the client against servers on an in-memory bus, with its log lines as the second thing to
// check beside the recorded requests. A test starts as many services as it needs, or none.
class PlaybackRelayClientTest : public ::testing::Test {
protected:
    // The log goes to this test's own folder, so counts of lines start at zero. The switch reader
    // is pinned to false so that the machine's own setting plays no part.
    void SetUp() override {
        environment_.set("WEXLO_HOME", home_.path().string());
        WexFoundation::DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
    }
    // The client goes before the servers, so that their end cannot set off its disconnect
    // handling. The flush comes last, while the temporary folder still exists.
    void TearDown() override {
        client_.reset();
        servers_.clear();
        WexFoundation::DiskLog::flush();
    }

    // A service on the bus under the product's name, served by relay, in the process that peer describes.
    XPCServer& serve(const std::shared_ptr<ScriptedRelay>& relay, std::optional<XPCPeer> peer = std::nullopt) {
        // Earlier servers stay in servers_, also once invalidated. The returned reference survives
        // later calls, since the vector holds pointers and only these move when it grows.
        auto object = std::make_shared<XPCExportedObject>();
        configurePlaybackRelayInterface(*object, relay);
        servers_.push_back(std::make_unique<XPCServer>(WexFoundation::XPCServiceID::nowPlaying(), object, nullptr,
                                                       XPCServer::Options{.transport = bus_->transportFactory(peer)}));
        servers_.back()->resume();
        return *servers_.back();
    }

    // The client is made on the first call and kept. A time-out passed later has no effect, so a
    // test that needs a short one must give it in its first call.
    PlaybackRelayClient& client(std::chrono::milliseconds requestTimeout = kClientWait) {
        if (!client_) {
            // Connecting gets 2 s, well below the 10 s of eventuallyLogs, so a failed connection
            // can be logged before the test gives up on it.
            client_ = PlaybackRelayClient::make({.transport = bus_->transportFactory(),
                                                 .mainQueue = main_,
                                                 .connectTimeout = 2s,
                                                 .requestTimeout = requestTimeout,
                                                 .playbackRequestTimeout = requestTimeout});
        }
        return *client_;
    }

    // Waits until a line holds text, count times.
    bool eventuallyLogs(const std::string& text, std::size_t count = 1) {
        const auto deadline = std::chrono::steady_clock::now() + kClientWait;
        // Lines come from other threads, so the log is polled, and more than count lines also
        // pass. Tests that need an exact number check linesHolding afterwards.
        while (std::chrono::steady_clock::now() < deadline) {
            if (log_.linesHolding(text) >= count) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    WexTesting::TemporaryFolder home_;
    WexTesting::ScopedEnvironment environment_;
    // The client's lines, read once every line logged so far is written.
    WexTesting::LogLines log_{[this] {
        // The empty block returns once the main queue has run what was queued before it, so lines
        // logged by those blocks are included in the flush.
        main_.sync([] {});
        WexFoundation::DiskLog::flush();
    }};
    // Members are destroyed in reverse order, so the bus and the main queue outlive the servers
    // and the client that use them.
    std::shared_ptr<LoopbackBus> bus_ = LoopbackBus::create();
    platform::dispatch::DispatchQueue main_{"main"};
    std::vector<std::unique_ptr<XPCServer>> servers_;
    std::shared_ptr<PlaybackRelayClient> client_;
};

TEST_F(PlaybackRelayClientTest, RequestsReachTheServiceAndItsAnswersAndErrorsComeBackUnchanged) {
    auto relay = std::make_shared<ScriptedRelay>();
    serve(relay);
    relay->commandResult = Value::Dictionary{{"statuses", Value::Array{Value(0), Value("done")}}};
    const auto result = client().sendCommand(NowPlayingCommand::pause(), 7);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (PlaybackRelayClient::CommandResult{{"statuses", Value::Array{Value(0), Value("done")}}}));

    // The relay hands over result and error together, so the old result is cleared to leave the
    // error alone in the reply.
    relay->commandResult.reset();
    relay->commandError = WexBase::DomainError("NowPlayingController", -1, "Couldn't find origin controller");
    try {
        client().sendCommand(NowPlayingCommand::play(), 99);
        ADD_FAILURE() << "an unknown origin must throw";
    } catch (const XPCError& error) {
        ADD_FAILURE() << "the service's error must arrive as its own, not the layer's: " << error.what();
    } catch (const WexBase::DomainError& error) {
        EXPECT_EQ(error.domain(), "NowPlayingController");
        EXPECT_EQ(error.code(), -1);
        EXPECT_EQ(error.errorDescription(), "Couldn't find origin controller");
    }

    relay->playbackError = WexBase::DomainError("org.wexlo.WexNowPlaying", 2, "Music playback is unsupported");
    const auto request = NowPlayingSystemPlaybackQueueRequest::initWithStationIdentifier("ra.123");
    EXPECT_THROW(client().performPlaybackRequest(request), WexBase::DomainError);
    // The script stays in force until changed: the same request fails before this line and
    // succeeds after it.
    relay->playbackError.reset();
    EXPECT_NO_THROW(client().performPlaybackRequest(request));
    EXPECT_NO_THROW(client().refreshOriginID(12345));

    // The relay records a request before it answers, so the two that failed are listed as well.
    // Here pause travels as command 1 and play as command 0.
    EXPECT_EQ(relay->requests.waitFor(5, kClientWait),
              (std::vector<std::string>{"command 1 enabled 1 #7", "command 0 enabled 1 #99", "playback ra.123",
                                        "playback ra.123", "refresh #12345"}));
    EXPECT_EQ(log_.linesHolding("Origin refresh failed"), 0u);
}

TEST_F(PlaybackRelayClientTest, PushesReachTheirClosuresOnTheMainQueueInArrivalOrder) {
    auto relay = std::make_shared<ScriptedRelay>();
    auto& server = serve(relay);
    WexTesting::Inbox<std::string> seen;
    client().setAvailableOriginsChanged([&](std::vector<NowPlayingOriginData> origins) {
        // A call on another thread would put "off main: " in front of the line and so fail the
        // comparison below.
        seen.push(std::string(main_.isCurrent() ? "" : "off main: ") + "origins " + std::to_string(origins.size()));
    });
    client().setOriginNowPlayingInfoChanged([&](NowPlayingOriginData data, std::optional<Value::Dictionary> info,
                                                std::optional<NowPlayingProcessData> process,
                                                std::optional<std::vector<NowPlayingCommandData>> commands) {
        seen.push("info #" + std::to_string(data.id) + (info ? " info" : " no info") + (process ? " process" : " no process") +
                  (commands ? " " + std::to_string(commands->size()) + " commands" : " no commands"));
    });
    client().setPlaybackStateChanged([&](std::int64_t id, MRPlaybackState state) {
        seen.push("state #" + std::to_string(id) + " " + std::to_string(state));
    });
    client().activate();
    // Once the request has arrived, the server knows its client, which the list of clients below
    // depends on.
    ASSERT_EQ(relay->requests.waitFor(1, kClientWait), std::vector<std::string>{"activate"});

    const auto clients = server.clients();
    ASSERT_EQ(clients.size(), 1u);
    const NowPlayingProcessData process(41, "org.example.Player", std::nullopt, "Player", 1, std::nullopt);
    NowPlayingClientMessage::availableOriginsChanged({origin(1), origin(2)}).sendTo(clients);
    // Nothing sets the active-origin closure: logged, then dropped.
    NowPlayingClientMessage::activeOriginChanged(2).sendTo(clients);
    // One push with all its parts and then one with none show that an absent value arrives as
    // absent, not as an empty one.
    NowPlayingClientMessage::originNowPlayingInfoChanged(origin(1), Value::Dictionary{{"title", "A"}}, process,
                                                         std::vector{NowPlayingCommandData(0, true, std::nullopt)})
        .sendTo(clients);
    NowPlayingClientMessage::originNowPlayingInfoChanged(origin(2), std::nullopt, std::nullopt, std::nullopt).sendTo(clients);
    // The largest 32-bit unsigned value: read as a signed number on the way, it would come out as
    // -1.
    NowPlayingClientMessage::playbackStateChanged(1, 4294967295u).sendTo(clients);

    // Five pushes give four lines, because the one for the active origin has no closure to reach.
    EXPECT_EQ(seen.waitFor(4, kClientWait),
              (std::vector<std::string>{"origins 2", "info #1 info process 1 commands", "info #2 no info no process no commands",
                                        "state #1 4294967295"}));
    EXPECT_EQ(log_.linesHolding("[Client] Available origins changed with 2 origins."), 1u);
    EXPECT_EQ(log_.linesHolding("[Client] Active origin changed to #2."), 1u);
    EXPECT_EQ(log_.linesHolding("[Client] Origin data changed for #2"), 1u);
    EXPECT_EQ(log_.linesHolding("[Client] Playback state changed for #1: 4294967295"), 1u);
}

TEST_F(PlaybackRelayClientTest, ActivationSendsActivateToEveryConnectionOnceWithOneStateSubscription) {
    auto first = std::make_shared<ScriptedRelay>();
    serve(first);
    client().activate();
    // The second call is logged again but sends nothing: two "[Client] Activate" lines stand
    // against one request.
    client().activate();
    ASSERT_EQ(first->requests.waitFor(1, kClientWait), std::vector<std::string>{"activate"});
    ASSERT_TRUE(eventuallyLogs("XPC connection state: Connected."));
    EXPECT_EQ(log_.linesHolding("[Client] Activate"), 2u);

    // The service ends and the bus starts a new one: the client follows the
    // new owner and activates it, so it pushes its state again.
    servers_.front()->invalidate();
    // Wait for the end of the first connection before a new service starts, so that the two
    // connections cannot blur into one.
    ASSERT_TRUE(eventuallyLogs("XPC connection state: Disconnected."));
    auto second = std::make_shared<ScriptedRelay>();
    serve(second);
    // The test makes no further call on the client, so this request can only come from the client
    // itself.
    EXPECT_EQ(second->requests.waitFor(1, kClientWait), std::vector<std::string>{"activate"});
    ASSERT_TRUE(eventuallyLogs("XPC connection state: Connected.", 2));
    // Leaves time for a surplus activate to arrive; without the pause the counts below could be
    // taken too early.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(first->count("activate"), 1u);
    EXPECT_EQ(second->count("activate"), 1u);
    // Two connections give two lines. Had each of the two activate() calls subscribed on its own,
    // there would be four.
    EXPECT_EQ(log_.linesHolding("XPC connection state: Connected."), 2u);
    EXPECT_EQ(log_.linesHolding("reactivating"), 0u) << "Disconnected is only logged";
}

TEST_F(PlaybackRelayClientTest, FailedWhileActiveActivatesAgainOnceAndTheNextConnectionIsActivated) {
    client().activate();
    ASSERT_TRUE(eventuallyLogs("XPC connection failed, reactivating..."));
    // The test called activate() once, so the second line comes from the client's own new attempt.
    ASSERT_TRUE(eventuallyLogs("[Client] Activate", 2));
    // The second attempt runs on the main queue: let it end before the service appears.
    main_.sync([] {});
    const auto before = log_.lines();
    const auto notConnected = std::find_if(before.begin(), before.end(), [](const std::string& line) {
        return line.find("XPC connection state: Not Connected.") != std::string::npos;
    });
    EXPECT_NE(notConnected, before.end()) << "the state at subscription is handled too";

    // The service appears; the next request connects, and the connection is activated.
    auto relay = std::make_shared<ScriptedRelay>();
    serve(relay);
    client().refreshOriginID(3);
    // Waits for two requests in total without fixing their order; the counts that follow show that
    // there is one of each kind.
    EXPECT_EQ(relay->requests.waitUntil([](const auto& requests) { return requests.size() >= 2; }, kClientWait).size(), 2u);
    EXPECT_EQ(relay->count("activate"), 1u);
    EXPECT_EQ(relay->count("refresh #3"), 1u);
    EXPECT_EQ(log_.linesHolding("XPC connection state: Failed."), 1u) << "one subscription: each state handled once";
    // The new attempt found no service either, yet the line stands only once: a failure during
    // reactivation does not start a further round.
    EXPECT_EQ(log_.linesHolding("reactivating"), 1u);
}

TEST_F(PlaybackRelayClientTest, RequestsEndWithinTheirOwnTimeOutsAndARefreshOnlyLogsItsFailure) {
    auto relay = std::make_shared<ScriptedRelay>();
    serve(relay);
    // Requests still reach the relay and are recorded, but their replies are stored, so only the
    // client's time-out can end them.
    relay->holdReplies = true;
    // The first client() call of this test, so the 300 ms take effect.
    auto& patient = client(300ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(patient.refreshOriginID(7));
    try {
        patient.sendCommand(NowPlayingCommand::play(), 7);
        ADD_FAILURE() << "a command without a reply must time out";
    } catch (const XPCError& error) {
        EXPECT_EQ(error.errorCode(), XPCError::Code::timedOut);
    }
    // Two time-outs of 300 ms make about 0.6 s. The limit of 5 s leaves room for a slow machine
    // and still rules out the 10 s default.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(log_.linesHolding("[Client] 🔴 Origin refresh failed for #7 - "), 1u) << ::testing::PrintToString(log_.lines());
}

TEST_F(PlaybackRelayClientTest, WithoutAServiceRequestsFailWithTheLayersError) {
    // Nobody owns the service's name here, so the error is the layer's own, unlike the DomainError
    // that a service sends back.
    EXPECT_THROW(client().sendCommand(NowPlayingCommand::play(), 1), XPCError);
    EXPECT_THROW(client().performPlaybackRequest(NowPlayingSystemPlaybackQueueRequest::initWithTrackIdentifiers({"1"})),
                 XPCError);
    EXPECT_NO_THROW(client().refreshOriginID(1));
    EXPECT_EQ(log_.linesHolding("Origin refresh failed for #1 - "), 1u);
}

TEST_F(PlaybackRelayClientTest, APeerThatIsNotTheCheckedServiceIsNeitherActivatedNorHeard) {
    // An executable without this build's identity owns the service's name.
    auto impostor = XPCPeer::currentProcess({});
    // Without its identity the peer no longer counts as the service, though the rest describes
    // this very process.
    impostor.identity.reset();
    auto fake = std::make_shared<ScriptedRelay>();
    serve(fake, impostor);
    client().activate();
    ASSERT_TRUE(eventuallyLogs("XPC connection failed, reactivating..."));
    // The second attempt runs on the main queue: let it end before the service changes.
    main_.sync([] {});
    EXPECT_EQ(fake->count("activate"), 0u);

    // With the real service connected, a push from anyone else is refused.
    servers_.clear();
    // The old servers are gone by now, which leaves the service's name free for the real one.
    auto relay = std::make_shared<ScriptedRelay>();
    auto& server = serve(relay);
    WexTesting::Inbox<std::int64_t> states;
    client().setPlaybackStateChanged([&](std::int64_t id, MRPlaybackState) { states.push(id); });
    // This request makes the client connect. The activate awaited below follows without a new
    // call, because the client is still active from before.
    client().refreshOriginID(1);
    relay->requests.waitUntil([](const auto& requests) { return std::count(requests.begin(), requests.end(), "activate") > 0; }, kClientWait);
    ASSERT_EQ(relay->count("activate"), 1u);
    // The client's own address on the bus, so that the intruder's message is delivered straight to
    // it.
    const auto endpoint = server.clients().at(0).endpoint();
    const auto intruder = bus_->connect(impostor);
    const auto message = NowPlayingClientMessage::playbackStateChanged(666, 1);
    // Member and arguments are those of a genuine push, so the sender is the only reason to refuse
    // it.
    intruder->send(endpoint.busName, endpoint.objectPath, message.member, message.arguments);
    // Sent after the intruder's push: if that one had been accepted, 666 would be in the list as
    // well as 2.
    NowPlayingClientMessage::playbackStateChanged(2, 1).sendTo(server.clients());
    EXPECT_EQ(states.waitFor(1, kClientWait), std::vector<std::int64_t>{2});
    // A late 666 gets time to show up before the list is read again, this time without waiting.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(states.waitFor(0, 0ms), std::vector<std::int64_t>{2});
    intruder->close();
}

} // namespace
