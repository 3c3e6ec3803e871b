/*
 * Drives a KeyInterceptorHost through an in-process bus while the agent it starts is a real child
 * process. That child does not talk to the host here: the tests inspect its pid, take on its peer
 * identity and speak in its place. The usual path is to set the wanted keys, which starts the
 * agent, ask for the endpoint as that agent, connect to it, then exchange key sets, presses and
 * statuses. Handlers put what they receive into inboxes, on which the tests wait.
 */
#include "media-key-tap/host/KeyInterceptorHost.hpp"

#include "media-key-tap/KeyInterceptorIdentity.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCServer.hpp"
#include "testing/Inbox.hpp"
#include "testing/ScopedEnvironment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace KeyInterceptor {
namespace {

using namespace std::chrono_literals;
using platform::xpc::BusServiceAddress;
using platform::xpc::LoopbackBus;
using platform::xpc::XPCClient;
using platform::xpc::XPCEndpoint;
using platform::xpc::XPCExportedObject;
using platform::xpc::XPCObject;
using platform::xpc::XPCPeer;
using platform::xpc::XPCServer;

constexpr const char* kPressMember = "mediaKeyPressed:isRepeat:modifierFlags:keyboardIdentifier:isDedicatedKey:";
constexpr const char* kStatusMember = "eventTapStatusDidChange:";

// Builds the five arguments in the order of the press member's name. The last one, for a dedicated
// key, is false in all presses built here.
XPCObject::Array pressArguments(std::int64_t type, bool isRepeat = false, std::uint64_t flags = 0,
                                std::uint64_t keyboard = 0) {
    return {XPCObject::int64(type), XPCObject::boolean(isRepeat), XPCObject::uint64(flags), XPCObject::uint64(keyboard),
            XPCObject::boolean(false)};
}

// One connection of a would-be agent to the host's endpoint, serving the
// agent's service: it records the key sets and answers status 1. A delivery
// may still run after the connection ended: the handlers hold what they use.
struct AgentConnection {
    // The handlers are registered before connect(), because the host may send the key set as soon
    // as the connection stands.
    AgentConnection(const std::shared_ptr<LoopbackBus>& bus, const XPCPeer& peer, const XPCEndpoint& endpoint) {
        // The inbox is captured as a shared pointer by value, so a late delivery still has a place
        // to write after this connection is destroyed.
        service->handleOneWay("setInterceptedKeyTypes:", [received = keySets](platform::xpc::XPCMessage& message) {
            std::vector<std::int64_t> raw;
            for (const auto& value : *message.argument(0).arrayElements()) raw.push_back(*value.int64Value());
            received->push(raw);
        });
        // Both requests get the raw status 1, which the host must turn into
        // waitingForAccessibilityPermission.
        const auto answerOne = [](platform::xpc::XPCMessage&, platform::xpc::XPCReply reply) {
            reply({XPCObject::int64(1)});
        };
        service->handle("checkAccessibilityPermissionWithPrompt:reply:", answerOne);
        service->handle("fetchStatus:", answerOne);
        client = std::make_unique<XPCClient>(BusServiceAddress::endpoint(endpoint),
                                             XPCClient::Options{.reconnectAutomatically = false,
                                                                .clientObject = service,
                                                                .transport = bus->transportFactory(peer)});
        client->connect();
    }

    // A failed ASSERT_TRUE leaves only this function, not the calling test, which then goes on to
    // its own waits. The message is one-way, so returning says nothing about its arrival.
    void send(const char* member, XPCObject::Array arguments) const {
        ASSERT_TRUE(client->serviceObject().has_value()) << "not connected";
        client->serviceObject()->send(member, std::move(arguments));
    }

    std::shared_ptr<XPCExportedObject> service = std::make_shared<XPCExportedObject>();
    std::shared_ptr<WexTesting::Inbox<std::vector<std::int64_t>>> keySets =
        std::make_shared<WexTesting::Inbox<std::vector<std::int64_t>>>();
    // Declared last and so destroyed first: the connection goes before this object gives up its
    // service and inbox.
    std::unique_ptr<XPCClient> client;
};

// The helper's server on a loopback bus with the host's member on its
// object; the agent is the fake agent executable, which waits for its end.
class KeyInterceptorHostTest : public ::testing::Test {
protected:
    void SetUp() override { makeHost(WEXLO_FAKE_KEY_INTERCEPTOR_AGENT); }

    void makeHost(const std::filesystem::path& executable) {
        // The old host must be gone before the new one adds its member to the same helper object,
        // as happens when a test replaces the host made by SetUp().
        host.reset();
        host = KeyInterceptorHost::make({
            .exportObject = [this](auto object) { return server.exportObject(std::move(object)); },
            .clients = [this] { return server.clients(); },
            .executable = executable,
            .pressHandler =
                [this](const Press& press) {
                    // Pushed before the press itself, so once a test has waited for a press, the
                    // note about its queue is there too.
                    onMain.push(platform::dispatch::mainQueue().isCurrent());
                    presses.push(press);
                },
            .statusHandler =
                [this](KeyInterceptorStatus status) {
                    onMain.push(platform::dispatch::mainQueue().isCurrent());
                    statuses.push(status);
                },
        });
        host->addMembers(*helperObject);
    }

    // Setting a non-empty key set starts the agent before the call returns, so its pid can be read
    // at once. Without an agent the test is marked as failed and -1 is returned.
    pid_t startAgent(std::set<MediaKeyType> types = {MediaKeyType::soundUp, MediaKeyType::mute}) {
        host->setInterceptedKeyTypes(std::move(types));
        const auto pid = host->agentProcessIDForTesting();
        EXPECT_TRUE(pid.has_value()) << "no agent started";
        return pid.value_or(-1);
    }

    // Asks over a short-lived connection that carries the given peer's identity, which lets a test
    // pose as the agent or as a stranger. A refusal arrives as a reply without an endpoint and
    // becomes nullopt.
    std::optional<XPCEndpoint> askEndpoint(const XPCPeer& peer) const {
        XPCClient provider(BusServiceAddress::machService(KeyInterceptorIdentity::hostMachServiceName()),
                           {.reconnectAutomatically = false, .transport = bus->transportFactory(peer)});
        provider.connect();
        const auto reply = provider.serviceObject()->call("getKeyInterceptorEndpoint:", {}, 5s);
        return reply.size() == 1 ? reply.front().endpointValue() : std::nullopt;
    }

    // The started agent's connection to the host.
    std::unique_ptr<AgentConnection> attachAgent(pid_t pid) const {
        // The peer is read from the running process, so the agent must still be alive at this
        // point.
        const auto peer = XPCPeer::inspect({}, geteuid(), pid);
        const auto endpoint = askEndpoint(peer);
        EXPECT_TRUE(endpoint.has_value()) << "the agent got no endpoint";
        if (!endpoint) return nullptr;
        return std::make_unique<AgentConnection>(bus, peer, *endpoint);
    }

    // Delivered on the main queue: what was posted before has arrived.
    static void drainMain() { platform::dispatch::mainQueue().sync([] {}); }

    // Order matters from here on: the server is built from the bus and the helper object, so both
    // come before it and outlive it.
    std::shared_ptr<LoopbackBus> bus = LoopbackBus::create();
    std::shared_ptr<XPCExportedObject> helperObject = std::make_shared<XPCExportedObject>();
    XPCServer server{BusServiceAddress::machService(KeyInterceptorIdentity::hostMachServiceName()), helperObject, nullptr,
                     XPCServer::Options{.transport = bus->transportFactory()}};
    // The inboxes come before the host, so they still exist while the host is destroyed and its
    // handlers can run.
    WexTesting::Inbox<Press> presses;
    WexTesting::Inbox<KeyInterceptorStatus> statuses;
    WexTesting::Inbox<bool> onMain;
    // After the server: it is destroyed first.
    std::shared_ptr<KeyInterceptorHost> host;

    // A member whose constructor resumes the server. Being last, it runs when the other members
    // are ready, yet before SetUp() makes the host.
    struct ServeOnce {
        explicit ServeOnce(XPCServer& server) { server.resume(); }
    } serving{server};
};

TEST_F(KeyInterceptorHostTest, TheEndpointIsAnsweredOnlyToTheAgentTheHostStarted) {
    const auto self = XPCPeer::currentProcess({});
    EXPECT_EQ(askEndpoint(self), std::nullopt) << "no agent runs yet";

    const pid_t pid = startAgent();
    const auto agent = XPCPeer::inspect({}, geteuid(), pid);
    auto renamed = agent;
    // Same process, other identifier: a matching pid alone must not earn the endpoint.
    renamed.identity->identifier += "Impostor";
    const struct {
        const char* asker;
        XPCPeer peer;
        bool answered;
    } cases[] = {
        {"the started agent", agent, true},
        {"this test process", self, false},
        {"the agent's process with another identity", renamed, false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(askEndpoint(entry.peer).has_value(), entry.answered) << entry.asker;
    }
    // Two missing endpoints would be equal as well; the cases above have shown that this peer does
    // get one.
    EXPECT_EQ(askEndpoint(agent), askEndpoint(agent)) << "one endpoint per agent";
}

TEST_F(KeyInterceptorHostTest, TheAttachedAgentGetsTheKeysAndItsPressesAndStatusesReachTheMainQueue) {
    // The keys are given as mute, soundUp but arrive as 0, 7, because the set orders them by their
    // value.
    const auto agent = attachAgent(startAgent({MediaKeyType::mute, MediaKeyType::soundUp}));
    ASSERT_NE(agent, nullptr);
    agent->send(kStatusMember, {XPCObject::int64(0)});
    EXPECT_THAT(agent->keySets->waitFor(1), ::testing::ElementsAre(std::vector<std::int64_t>{0, 7}));

    // Ill-typed messages, unknown key types and statuses are dropped.
    agent->send(kPressMember, {XPCObject::string("7"), XPCObject::boolean(false)});
    // 4 stands for no known key type, and 9 below for no known status.
    agent->send(kPressMember, pressArguments(4));
    agent->send(kStatusMember, {XPCObject::int64(9)});
    agent->send(kPressMember, pressArguments(7, true, 0x100000, 42));
    agent->send(kStatusMember, {XPCObject::int64(2)});
    // A valid press sent after the bad messages marks the end: when it has arrived, a bad one let
    // through would already stand before it in the inbox.
    agent->send(kPressMember, pressArguments(1));

    const Press mute{.keyType = MediaKeyType::mute, .isRepeat = true, .modifierFlags = 0x100000,
                             .keyboardIdentifier = 42};
    EXPECT_THAT(presses.waitFor(2), ::testing::ElementsAre(mute, Press{.keyType = MediaKeyType::soundDown}));
    EXPECT_THAT(statuses.waitFor(2),
                ::testing::ElementsAre(KeyInterceptorStatus::inactive, KeyInterceptorStatus::active));
    EXPECT_THAT(onMain.values(), ::testing::Each(true));

    // A changed set reaches the attached agent over its existing connection; brightnessUp travels
    // as 2.
    host->setInterceptedKeyTypes({MediaKeyType::brightnessUp});
    EXPECT_THAT(agent->keySets->waitFor(2), ::testing::ElementsAre(std::vector<std::int64_t>{0, 7},
                                                                  std::vector<std::int64_t>{2}));

    // The owner's own handler takes the place of the first one.
    WexTesting::Inbox<Press> replaced;
    host->setPressHandler([&](const Press& press) { replaced.push(press); });
    agent->send(kPressMember, pressArguments(2));
    EXPECT_THAT(replaced.waitFor(1), ::testing::ElementsAre(Press{.keyType = MediaKeyType::brightnessUp}));
    // A press wrongly sent to the old handler as well would sit on the main queue; emptying the
    // queue first makes the count below reliable.
    drainMain();
    EXPECT_EQ(presses.values().size(), 2U);
    // The handler refers to the local inbox, while the host lives on until the fixture is
    // destroyed, so the handler has to go before the test returns.
    host->setPressHandler({});
}

TEST_F(KeyInterceptorHostTest, MessagesFromAnyoneButTheAgentsFirstConnectionAreDropped) {
    const pid_t pid = startAgent();
    const auto agentPeer = XPCPeer::inspect({}, geteuid(), pid);
    const auto endpoint = askEndpoint(agentPeer);
    ASSERT_TRUE(endpoint.has_value());
    // Another process that learnt the endpoint.
    AgentConnection stranger(bus, XPCPeer::currentProcess({}), *endpoint);
    // The stranger sends before the agent connects, which shows that being early does not make it
    // the accepted connection.
    stranger.send(kPressMember, pressArguments(0));
    AgentConnection agent(bus, agentPeer, *endpoint);
    agent.send(kStatusMember, {XPCObject::int64(2)});
    // Waiting for this status settles which connection is the agent's first before the second one
    // is opened.
    ASSERT_THAT(statuses.waitFor(1), ::testing::ElementsAre(KeyInterceptorStatus::active));
    // A second connection of the agent's own process.
    AgentConnection second(bus, agentPeer, *endpoint);
    second.send(kPressMember, pressArguments(1));
    stranger.send(kPressMember, pressArguments(0));
    // The three senders use different key types where it matters: only this one is mute, so the
    // press that arrives names its sender.
    agent.send(kPressMember, pressArguments(7));

    EXPECT_THAT(presses.waitFor(1), ::testing::ElementsAre(Press{.keyType = MediaKeyType::mute}));
    drainMain();
    EXPECT_EQ(presses.values().size(), 1U);
    // Dropping works in both directions: neither of the other connections is told which keys are
    // wanted.
    EXPECT_TRUE(stranger.keySets->values().empty());
    EXPECT_TRUE(second.keySets->values().empty());
}

TEST_F(KeyInterceptorHostTest, AnEmptyKeySetStopsAndReapsTheAgentAndItsEndpointGoes) {
    const pid_t pid = startAgent();
    // Taken while the agent runs, since the same identity is needed again after the process has
    // gone.
    const auto agentPeer = XPCPeer::inspect({}, geteuid(), pid);
    const auto agent = attachAgent(pid);
    ASSERT_NE(agent, nullptr);
    agent->send(kStatusMember, {XPCObject::int64(2)});
    ASSERT_THAT(statuses.waitFor(1), ::testing::ElementsAre(KeyInterceptorStatus::active));

    host->setInterceptedKeyTypes({});
    // Read without waiting: the stop is complete when setInterceptedKeyTypes() returns, including
    // the reaping checked next.
    EXPECT_EQ(host->agentProcessIDForTesting(), std::nullopt);
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the agent was reaped";
    // The agent sent only the active status; inactive comes from the host itself when it stops the
    // agent.
    EXPECT_THAT(statuses.waitFor(2), ::testing::ElementsAre(KeyInterceptorStatus::active, KeyInterceptorStatus::inactive));
    // The very peer that got an endpoint before now gets none, so the endpoint does not outlast
    // its agent.
    EXPECT_EQ(askEndpoint(agentPeer), std::nullopt);

    // A later set starts a new agent.
    EXPECT_NE(startAgent(), pid);
}

TEST_F(KeyInterceptorHostTest, AnExecutableThatIsNotTheAgentIsNeverStarted) {
    makeHost(WEXLO_FAKE_KEY_INTERCEPTOR_IMPOSTOR);
    host->setInterceptedKeyTypes({MediaKeyType::soundUp});
    EXPECT_EQ(host->agentProcessIDForTesting(), std::nullopt);
    // The refusal does not throw out of setInterceptedKeyTypes(); the owner learns of it through
    // the status handler.
    EXPECT_THAT(statuses.waitFor(1), ::testing::ElementsAre(KeyInterceptorStatus::failed));
}

TEST_F(KeyInterceptorHostTest, AnAgentThatEndsByItselfIsForgotten) {
    WexTesting::ScopedEnvironment environment;
    // Must be set before the agent starts, because the child inherits it; it makes the fake agent
    // exit at once with status 0.
    environment.set("WEXLO_FAKE_AGENT_EXIT", "0");
    const pid_t pid = startAgent();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Nobody stops this agent, so the host notices the exit in its own time; the loop polls for up
    // to 10 seconds.
    while (host->agentProcessIDForTesting() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(host->agentProcessIDForTesting(), std::nullopt);
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    // ECHILD shows that the host also reaped the agent and did not merely drop its pid.
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(KeyInterceptorHostTest, TheAccessibilityCheckAndTheStatusAskTheAttachedAgent) {
    WexTesting::Inbox<std::optional<KeyInterceptorStatus>> answers;
    const auto record = [&](std::optional<KeyInterceptorStatus> status) { answers.push(status); };
    // With no agent running the callback is still called, with nullopt.
    host->fetchStatus(record);
    // Waiting here fixes the order of the answers: the empty one is first in the final comparison.
    ASSERT_EQ(answers.waitFor(1).size(), 1U);

    const auto agent = attachAgent(startAgent());
    ASSERT_NE(agent, nullptr);
    agent->send(kStatusMember, {XPCObject::int64(1)});
    // The key set's arrival proves that the host has accepted the connection; requests made
    // earlier could find no agent to ask.
    ASSERT_EQ(agent->keySets->waitFor(1).size(), 1U) << "attached";
    host->checkAccessibilityPermission(true, record);
    host->fetchStatus(record);
    EXPECT_THAT(answers.waitFor(3), ::testing::ElementsAre(std::nullopt,
                                                           KeyInterceptorStatus::waitingForAccessibilityPermission,
                                                           KeyInterceptorStatus::waitingForAccessibilityPermission));
}

// Unlike an empty key set, after which a new set starts a new agent, invalidation is final: the
// later set below starts nothing.
TEST_F(KeyInterceptorHostTest, InvalidateStopsTheAgentForGood) {
    const pid_t pid = startAgent();
    host->invalidate();
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    host->setInterceptedKeyTypes({MediaKeyType::mute});
    EXPECT_EQ(host->agentProcessIDForTesting(), std::nullopt);
}

} // namespace
} // namespace KeyInterceptor
