#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCServer.hpp"

#include "testing/Inbox.hpp"
#include "platform/xpc/tests/SignalChecks.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace platform::xpc;
using namespace WexTesting;
using namespace std::chrono_literals;

namespace {

const BusServiceAddress kService = BusServiceAddress::xpcService("org.wexlo.Wexlo.LoopbackService");

class RequirementAuthenticator : public XPCConnectionAuthenticator {
public:
    explicit RequirementAuthenticator(std::string requirement, bool reject = false)
        : requirement_(std::move(requirement)), reject_(reject) {}
    XPCConnectionAuthorization authorize(XPCConnection& connection, const BusServiceAddress&) override {
        connection.setCodeSigningRequirement(requirement_);
        return reject_ ? XPCConnectionAuthorization::reject : XPCConnectionAuthorization::accept;
    }

private:
    std::string requirement_;
    bool reject_;
};

XPCObject nestedDictionaries(int depth) {
    auto value = XPCObject::int64(1);
    for (int level = 0; level < depth; ++level) value = XPCObject::dictionary({{"level", value}});
    return value;
}

// A service with the members the tests use.
struct Service {
    std::shared_ptr<XPCExportedObject> object = std::make_shared<XPCExportedObject>();
    std::unique_ptr<XPCServer> server;
    Inbox<std::string> handled;
    std::vector<WexBase::Cancellable> handedObjects;
    std::int64_t counter = 0;

    Service(const std::shared_ptr<LoopbackBus>& bus,
            std::shared_ptr<XPCConnectionAuthenticator> authenticator = nullptr) {
        object->handle("echo", [this](const XPCMessage& message, XPCReply reply) {
            handled.push("echo");
            reply(message.arguments);
        });
        object->handle("push", [this](const XPCMessage& message, XPCReply reply) {
            for (const auto& client : server->clients()) client.send("event", {message.argument(0)});
            reply();
        });
        object->handle("drop", [](const XPCMessage&, XPCReply) {});
        // A reply deeper than the bus carries (21 dictionaries, 64 containers).
        object->handle("deep", [](const XPCMessage&, XPCReply reply) { reply({nestedDictionaries(21)}); });
        object->handle("throw", [](const XPCMessage&, XPCReply) { throw std::runtime_error("broken"); });
        object->handle("never", [this](const XPCMessage&, XPCReply reply) {
            kept.push_back(reply);
            handledNever.push(true);
        });
        object->handle("makeCounter", [this](const XPCMessage&, XPCReply reply) {
            auto counterObject = std::make_shared<XPCExportedObject>();
            counterObject->handle("increment", [this](const XPCMessage&, XPCReply reply) {
                reply({XPCObject::int64(++counter)});
            });
            auto [endpoint, token] = server->exportObject(counterObject);
            std::move(token).store(handedObjects);
            reply({XPCObject::endpoint(endpoint)});
        });
        object->handle("callBack", [this](const XPCMessage& message, XPCReply reply) {
            server->remoteObject(*message.argument(0).endpointValue())
                .callAsync("ping", {}, 5s, [reply](CallResult result) {
                    if (auto* error = std::get_if<XPCError>(&result)) return reply.fail(*error);
                    reply(std::get<XPCObject::Array>(result));
                });
        });
        server = std::make_unique<XPCServer>(kService, object, std::move(authenticator),
                                             XPCServer::Options{.transport = bus->transportFactory()});
        server->resume();
    }

    std::vector<XPCReply> kept;
    Inbox<bool> handledNever;
};

XPCClient::Options clientOptions(const std::shared_ptr<LoopbackBus>& bus, std::optional<XPCPeer> peer = std::nullopt,
                                 std::shared_ptr<XPCExportedObject> clientObject = nullptr) {
    return {.clientObject = std::move(clientObject), .transport = bus->transportFactory(std::move(peer))};
}

XPCError::Code callError(const XPCRemoteObject& object, const std::string& member,
                         std::chrono::milliseconds timeout = 5s) {
    try {
        object.call(member, {}, timeout);
    } catch (const XPCError& error) {
        return error.errorCode();
    }
    ADD_FAILURE() << member << " did not fail";
    return XPCError::Code::remoteFailure;
}

} // namespace

TEST(XPCLoopback, RequestsAreAnsweredAndEventsReachConnectedClients) {
    auto bus = LoopbackBus::create();
    Service service(bus);
    auto callbacks = std::make_shared<XPCExportedObject>();
    Inbox<std::string> events;
    callbacks->handleOneWay("event", [&](const XPCMessage& message) { events.push(*message.argument(0).stringValue()); });
    XPCClient client(kService, clientOptions(bus, std::nullopt, callbacks));

    EXPECT_EQ(client.state(), XPCConnectionState::notConnected);
    client.connect();
    ASSERT_EQ(client.state(), XPCConnectionState::connected);
    const auto reply = client.serviceObject()->call("echo", {XPCObject::int64(7), XPCObject::string("x")}, 5s);
    EXPECT_EQ(reply, (XPCObject::Array{XPCObject::int64(7), XPCObject::string("x")}));

    ASSERT_EQ(service.server->clients().size(), 1u);
    client.serviceObject()->call("push", {XPCObject::string("hello")}, 5s);
    EXPECT_EQ(events.waitFor(1), std::vector<std::string>{"hello"});

    client.invalidate();
    EXPECT_EQ(client.state(), XPCConnectionState::disconnected);
    EXPECT_FALSE(client.serviceObject());

    // A process handed the server's endpoint reaches the same server.
    XPCClient relayed(BusServiceAddress::endpoint(service.server->getEndpoint()), clientOptions(bus));
    EXPECT_EQ(relayed.serviceObject().has_value(), false);
    EXPECT_EQ(*relayed.withContinuation<std::optional<std::int64_t>>(
                  "echo", 5s,
                  [](const XPCRemoteObject& service, XPCContinuation<std::optional<std::int64_t>> continuation) {
                      service.callAsync("echo", {XPCObject::int64(3)}, 5s, [continuation](CallResult result) {
                          continuation.resume(std::get<XPCObject::Array>(result).at(0).int64Value());
                      });
                  }),
              3);
}

// A client handed the endpoint of an object the server exports connects to
// that object as to a service: its calls reach the object, and its client
// object is listed among the server's clients, which reach it back.
TEST(XPCLoopback, AClientConnectsToAnExportedObjectByItsEndpoint) {
    auto bus = LoopbackBus::create();
    Service service(bus);
    const auto reply = XPCClient(kService, clientOptions(bus)).withContinuation<XPCEndpoint>(
        "makeCounter", 5s, [](const XPCRemoteObject& object, XPCContinuation<XPCEndpoint> continuation) {
            object.callAsync("makeCounter", {}, 5s, [continuation](CallResult result) {
                continuation.resume(*std::get<XPCObject::Array>(result).at(0).endpointValue());
            });
        });
    auto callbacks = std::make_shared<XPCExportedObject>();
    callbacks->handle("ping", [](const XPCMessage&, XPCReply reply) { reply({XPCObject::string("pong")}); });
    XPCClient counter(BusServiceAddress::endpoint(reply), clientOptions(bus, std::nullopt, callbacks));
    counter.connect();
    ASSERT_EQ(counter.state(), XPCConnectionState::connected);
    EXPECT_EQ(counter.serviceObject()->call("increment", {}, 5s), XPCObject::Array{XPCObject::int64(1)});
    const auto clients = service.server->clients();
    ASSERT_EQ(clients.size(), 1U) << "only the client of the exported object serves a client object";
    EXPECT_EQ(clients.front().call("ping", {}, 5s), XPCObject::Array{XPCObject::string("pong")});
}

TEST(XPCLoopback, SignalsReachSubscribersWithTheirSender) {
    const auto bus = platform::xpc::LoopbackBus::create();
    XPCTesting::expectSignalsReachSubscribersWithTheirSender(bus->transportFactory());
}

TEST(XPCLoopback, ServiceThatNobodyProvidesFailsTheConnection) {
    auto bus = LoopbackBus::create();
    XPCClient client(kService, clientOptions(bus));
    client.connect();
    EXPECT_EQ(client.state(), XPCConnectionState::failed);
    try {
        client.withContinuation<void>("nothing", 5s, [](const XPCRemoteObject&, XPCContinuation<void> done) {
            done.resume();
        });
        ADD_FAILURE() << "no service, yet the body ran";
    } catch (const XPCError& error) {
        EXPECT_EQ(error.errorCode(), XPCError::Code::invalid);
    }
}

TEST(XPCLoopback, RefusesPeersThatFailTheCheck) {
    const auto self = XPCPeer::currentProcess({});
    auto otherUser = self;
    otherUser.userID = self.userID + 1;
    auto outside = self;
    outside.executablePath = "/tmp/intruder";
    auto anonymous = self;
    anonymous.identity.reset();

    const struct {
        const char* name;
        XPCPeer peer;
        std::shared_ptr<XPCConnectionAuthenticator> authenticator;
    } cases[] = {
        {"another user", otherUser, nullptr},
        {"an executable outside the installation", outside, nullptr},
        {"an executable without identity", anonymous, nullptr},
        {"an unmet requirement", self, std::make_shared<RequirementAuthenticator>(R"(identifier "org.wexlo.Other")")},
        {"the authenticator's refusal", self, std::make_shared<RequirementAuthenticator>("", true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bus = LoopbackBus::create();
        Service service(bus, c.authenticator);
        XPCClient client(kService, clientOptions(bus, c.peer));
        client.connect();
        EXPECT_EQ(client.state(), XPCConnectionState::failed);
        std::optional<XPCError> failure;
        client.fetchServiceObject(XPCServiceObjectSynchronicity::synchronous, [&](auto result) {
            if (auto* error = std::get_if<XPCError>(&result)) failure = *error;
        });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->errorCode(), XPCError::Code::refused);
        EXPECT_TRUE(service.server->clients().empty());
        EXPECT_TRUE(service.handled.values().empty());
        // Invalidating the failed client, as its invalidation handler does,
        // keeps the refusal as the reason for whoever reads it next.
        client.invalidate();
        ASSERT_TRUE(client.lastError());
        EXPECT_EQ(client.lastError()->errorCode(), XPCError::Code::refused);
    }
}

// The client checks the service too: a service whose executable is not the
// installation's is never connected to.
TEST(XPCLoopback, ClientRefusesAServiceOutsideTheInstallation) {
    auto bus = LoopbackBus::create();
    auto outside = XPCPeer::currentProcess({});
    outside.executablePath = "/tmp/impostor";
    XPCServer impostor(kService, std::make_shared<XPCExportedObject>(), nullptr,
                       {.transport = bus->transportFactory(outside)});
    impostor.resume();
    XPCClient client(kService, clientOptions(bus));
    client.connect();
    EXPECT_EQ(client.state(), XPCConnectionState::failed);
    EXPECT_TRUE(impostor.clients().empty());
}

TEST(XPCLoopback, RepliesThatCannotComeEndTheCallWithAnError) {
    platform::dispatch::ManualClock clock;
    auto bus = LoopbackBus::create(&clock);
    Service service(bus);
    XPCClient client(kService, clientOptions(bus));
    client.connect();
    const auto object = *client.serviceObject();
    EXPECT_EQ(callError(object, "drop"), XPCError::Code::replyInvalid);
    EXPECT_EQ(callError(object, "deep"), XPCError::Code::replyInvalid);
    try {
        object.call("echo", {nestedDictionaries(21)}, 5s);
        ADD_FAILURE() << "arguments deeper than the bus carries were sent";
    } catch (const XPCError& error) {
        EXPECT_EQ(error.errorCode(), XPCError::Code::invalidArguments);
    }
    EXPECT_EQ(callError(object, "throw"), XPCError::Code::remoteFailure);
    EXPECT_EQ(callError(object, "missing"), XPCError::Code::unknownMember);

    // A reply that never comes ends the call at its own time-out.
    Inbox<CallResult> results;
    object.callAsync("never", {}, 30s, [&](CallResult result) { results.push(std::move(result)); });
    ASSERT_EQ(service.handledNever.waitFor(1).size(), 1u);
    clock.advance(29s);
    clock.advance(1s);
    const auto answered = results.waitFor(1);
    ASSERT_EQ(answered.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<XPCError>(answered[0]));
    EXPECT_EQ(std::get<XPCError>(answered[0]).errorCode(), XPCError::Code::timedOut);
}

TEST(XPCLoopback, TheClientTellsWhichServiceProcessItAcceptedAndWhyItWasLost) {
    auto bus = LoopbackBus::create();
    auto servicePeer = XPCPeer::currentProcess({});
    servicePeer.processID = 4242;
    XPCServer server(kService, std::make_shared<XPCExportedObject>(), nullptr,
                     {.transport = bus->transportFactory(servicePeer)});
    server.resume();
    const auto owner = server.getEndpoint().busName;

    XPCClient left(kService, {.reconnectAutomatically = false, .transport = bus->transportFactory()});
    EXPECT_FALSE(left.servicePeer());
    EXPECT_FALSE(left.lastError());
    left.connect();
    ASSERT_TRUE(left.servicePeer());
    EXPECT_EQ(left.servicePeer()->processID, 4242);
    EXPECT_EQ(left.servicePeer()->busName, owner);
    Inbox<XPCConnectionState> states;
    const auto observation = left.observeState([&](XPCConnectionState state) { states.push(state); });

    XPCClient invalidated(kService, {.reconnectAutomatically = false, .transport = bus->transportFactory()});
    invalidated.connect();
    invalidated.invalidate();
    EXPECT_FALSE(invalidated.servicePeer());
    ASSERT_TRUE(invalidated.lastError());
    EXPECT_EQ(invalidated.lastError()->errorCode(), XPCError::Code::invalid);

    // The service leaving the bus interrupts the other connection.
    // The observer may first hear the connect's own "connected", posted
    // before it was added: wait for the disconnection itself.
    bus->disconnect(owner);
    states.waitUntil([](const auto& seen) {
        return std::find(seen.begin(), seen.end(), XPCConnectionState::disconnected) != seen.end();
    });
    EXPECT_FALSE(left.servicePeer());
    ASSERT_TRUE(left.lastError());
    EXPECT_EQ(left.lastError()->errorCode(), XPCError::Code::interrupted);
}

TEST(XPCLoopback, ReconnectsWhenTheServiceComesBack) {
    auto bus = LoopbackBus::create();
    std::unique_ptr<Service> service;
    bus->registerActivatableService(kService.name(), [&] { service = std::make_unique<Service>(bus); });
    XPCClient client(kService, clientOptions(bus));
    Inbox<XPCConnectionState> states;
    const auto observation = client.observeState([&](XPCConnectionState state) { states.push(state); });

    client.connect();
    ASSERT_EQ(client.state(), XPCConnectionState::connected);
    const auto object = *client.serviceObject();

    // A wait in progress ends when the service goes away.
    std::thread stopper([&] {
        service->handled.waitFor(1);
        bus->disconnect(kService.name());
    });
    try {
        client.withContinuation<int>("waitForever", 10s, [](const XPCRemoteObject& service, XPCContinuation<int>) {
            service.send("echo", {});
        });
        ADD_FAILURE() << "the wait did not end";
    } catch (const XPCError& error) {
        EXPECT_EQ(error.errorCode(), XPCError::Code::interrupted);
    }
    stopper.join();
    EXPECT_EQ(client.state(), XPCConnectionState::disconnected);

    // The next call starts the service again through the same proxy.
    EXPECT_EQ(object.call("echo", {XPCObject::boolean(true)}, 5s), XPCObject::Array{XPCObject::boolean(true)});
    EXPECT_EQ(client.state(), XPCConnectionState::connected);
    const auto seen = states.waitFor(3);
    EXPECT_EQ(seen, (std::vector{XPCConnectionState::connected, XPCConnectionState::disconnected,
                                 XPCConnectionState::connected}));
}

// A client started before its service (a program that starts the service
// itself, then connects): the first attempt fails, and the client connects
// once the service takes its name.
TEST(XPCLoopback, AClientWhoseFirstAttemptFoundNoServiceConnectsWhenTheServiceArrives) {
    auto bus = LoopbackBus::create();
    XPCClient client(kService, clientOptions(bus));
    Inbox<XPCConnectionState> states;
    const auto observation = client.observeState([&](XPCConnectionState state) { states.push(state); });
    client.connect();
    ASSERT_EQ(client.state(), XPCConnectionState::failed);

    Service service(bus);
    const auto seen = states.waitFor(2);
    EXPECT_EQ(seen, (std::vector{XPCConnectionState::failed, XPCConnectionState::connected}));
    ASSERT_TRUE(client.serviceObject());
    EXPECT_EQ(client.serviceObject()->call("echo", {XPCObject::boolean(true)}, 5s), XPCObject::Array{XPCObject::boolean(true)});
}

TEST(XPCLoopback, WithContinuationReturnsWhatTheBodyResumesWith) {
    auto bus = LoopbackBus::create();
    Service service(bus);
    platform::dispatch::DispatchQueue queue("Client");
    auto options = clientOptions(bus);
    options.queue = queue;
    XPCClient client(kService, options);
    const auto value = client.withContinuation<std::int64_t>(
        "echoNumber", 5s, [](const XPCRemoteObject& service, XPCContinuation<std::int64_t> continuation) {
            service.callAsync("echo", {XPCObject::int64(41)}, 5s, [continuation](CallResult result) {
                continuation.resume(*std::get<XPCObject::Array>(result).at(0).int64Value() + 1);
            });
        });
    EXPECT_EQ(value, 42);

    // On its own delivery queue it would wait for replies that queue must deliver.
    const auto code = queue.sync([&] {
        try {
            client.withContinuation<void>("blocked", 5s, [](const XPCRemoteObject&, XPCContinuation<void> done) {
                done.resume();
            });
        } catch (const XPCError& error) {
            return error.errorCode();
        }
        return XPCError::Code::remoteFailure;
    });
    EXPECT_EQ(code, XPCError::Code::invalid);
}

TEST(XPCLoopback, ObjectsAreHandedAcrossInBothDirections) {
    auto bus = LoopbackBus::create();
    Service service(bus);
    XPCClient client(kService, clientOptions(bus));
    client.connect();
    const auto service_ = *client.serviceObject();

    const auto endpoint = service_.call("makeCounter", {}, 5s).at(0).endpointValue();
    ASSERT_TRUE(endpoint);
    const auto counter = client.remoteObject(*endpoint);
    EXPECT_EQ(counter.call("increment", {}, 5s), XPCObject::Array{XPCObject::int64(1)});
    EXPECT_EQ(counter.call("increment", {}, 5s), XPCObject::Array{XPCObject::int64(2)});

    auto delegate = std::make_shared<XPCExportedObject>();
    delegate->handle("ping", [](const XPCMessage&, XPCReply reply) { reply({XPCObject::string("pong")}); });
    auto [delegateEndpoint, token] = client.exportObject(delegate);
    EXPECT_EQ(service_.call("callBack", {XPCObject::endpoint(delegateEndpoint)}, 5s),
              XPCObject::Array{XPCObject::string("pong")});

    // An endpoint of anyone but the service is not called.
    const auto stranger = client.remoteObject(XPCEndpoint{":loop.999", "/xpc/objects/1"});
    EXPECT_EQ(callError(stranger, "increment"), XPCError::Code::refused);
}

// Only the connected service may call a client's objects.
TEST(XPCLoopback, ClientObjectsRefuseOtherSenders) {
    auto bus = LoopbackBus::create();
    Service service(bus);
    auto callbacks = std::make_shared<XPCExportedObject>();
    Inbox<std::string> events;
    callbacks->handle("event", [&](const XPCMessage&, XPCReply reply) {
        events.push("event");
        reply();
    });
    XPCClient client(kService, clientOptions(bus, std::nullopt, callbacks));
    client.connect();
    const auto clientEndpoint = service.server->clients().at(0).endpoint();

    auto stranger = bus->connect();
    Inbox<CallResult> results;
    stranger->call(clientEndpoint.busName, clientEndpoint.objectPath, "event", {}, 5s,
                   [&](CallResult result) { results.push(std::move(result)); });
    const auto answered = results.waitFor(1);
    ASSERT_EQ(answered.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<XPCError>(answered[0]));
    EXPECT_EQ(std::get<XPCError>(answered[0]).errorCode(), XPCError::Code::refused);
    EXPECT_TRUE(events.values().empty());
    stranger->close();
}

// A refused peer's calls are answered without their arguments ever being
// decoded, however large; an accepted peer's are decoded once.
TEST(XPCLoopback, ArgumentsOfARefusedPeerAreNeverDecoded) {
    auto bus = LoopbackBus::create();
    Service service(bus);
    auto stranger = XPCPeer::currentProcess({});
    stranger.userID += 1;
    const auto strangerTransport = bus->connect(stranger);

    // Large enough that decoding them would show; the count below is what tells.
    XPCObject::Array hugeArray(100000, XPCObject::int64(1));
    XPCObject::Dictionary hugeDictionary;
    for (int key = 0; key < 20000; ++key) hugeDictionary.emplace(std::to_string(key), XPCObject::boolean(true));
    const XPCObject::Array hugeArguments = {XPCObject::array(std::move(hugeArray)),
                                            XPCObject::dictionary(std::move(hugeDictionary))};

    Inbox<CallResult> results;
    const auto collect = [&](CallResult result) { results.push(std::move(result)); };
    strangerTransport->call(kService.name(), kServiceObjectPath, "echo", hugeArguments, 5s, collect);
    strangerTransport->send(kService.name(), kServiceObjectPath, "echo", hugeArguments);

    // A client's own objects refuse the stranger the same way.
    auto callbacks = std::make_shared<XPCExportedObject>();
    callbacks->handle("event", [](const XPCMessage&, XPCReply reply) { reply(); });
    XPCClient client(kService, clientOptions(bus, std::nullopt, callbacks));
    client.connect();
    const auto clientEndpoint = service.server->clients().at(0).endpoint();
    strangerTransport->call(clientEndpoint.busName, clientEndpoint.objectPath, "event", hugeArguments, 5s, collect);

    const auto answered = results.waitFor(2);
    ASSERT_EQ(answered.size(), 2u);
    for (const auto& result : answered) {
        ASSERT_TRUE(std::holds_alternative<XPCError>(result));
        EXPECT_EQ(std::get<XPCError>(result).errorCode(), XPCError::Code::refused);
    }
    EXPECT_TRUE(service.handled.values().empty());
    // The client's "#connect" was the only message decoded so far.
    EXPECT_EQ(bus->decodedArgumentLists(), 1u);

    EXPECT_EQ(client.serviceObject()->call("echo", {XPCObject::int64(5)}, 5s), XPCObject::Array{XPCObject::int64(5)});
    EXPECT_EQ(bus->decodedArgumentLists(), 2u);
    strangerTransport->close();
}

// A connection is checked when the bus announces it and keeps that verdict
// for its life: a process that connects and then executes an installed
// program is still refused, and so is a connection whose process started
// after it (its process id passed to another process).
TEST(XPCLoopback, AConnectionKeepsTheVerdictOfTheProcessThatConnected) {
    const auto self = XPCPeer::currentProcess({});
    ASSERT_GT(self.startTime, 0u);
    auto outside = self;
    outside.executablePath = "/tmp/intruder";
    outside.identity.reset();
    auto startedLater = self;
    startedLater.startTime = clockTicksSinceBoot() + 3600 * 100;

    const struct {
        const char* name;
        XPCPeer connecting;
        std::optional<XPCPeer> thenRunning;
    } cases[] = {
        {"an exec into an installed program", outside, self},
        {"a process that started after its connection", startedLater, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bus = LoopbackBus::create();
        Service service(bus);
        XPCClient own(kService, clientOptions(bus));
        own.connect();
        ASSERT_EQ(own.state(), XPCConnectionState::connected);

        const auto stranger = bus->connect(c.connecting);
        // The server handles the announcement before this later call.
        EXPECT_EQ(own.serviceObject()->call("echo", {}, 5s), XPCObject::Array{});
        if (c.thenRunning) bus->replacePeer(stranger->uniqueName(), *c.thenRunning);

        Inbox<CallResult> results;
        stranger->call(kService.name(), kServiceObjectPath, "echo", {XPCObject::int64(1)}, 5s,
                       [&](CallResult result) { results.push(std::move(result)); });
        const auto answered = results.waitFor(1);
        ASSERT_EQ(answered.size(), 1u);
        ASSERT_TRUE(std::holds_alternative<XPCError>(answered[0]));
        EXPECT_EQ(std::get<XPCError>(answered[0]).errorCode(), XPCError::Code::refused);
        EXPECT_EQ(service.handled.values(), std::vector<std::string>{"echo"});
        stranger->close();
    }
}

// An object may stop serving itself from its own handler: the layer keeps it
// alive until the handler has returned and its message is answered.
TEST(XPCLoopback, AnObjectThatUnexportsItselfFromItsHandlerStaysAliveUntilItReturns) {
    auto bus = LoopbackBus::create();
    Service service(bus);
    XPCClient client(kService, clientOptions(bus));
    client.connect();

    struct Holder {
        WexBase::Cancellable token;
        std::vector<std::string> log;
    };
    auto holder = std::make_shared<Holder>();
    Inbox<std::string> finished;
    {
        auto object = std::make_shared<XPCExportedObject>();
        std::weak_ptr<Holder> weak = holder;
        object->handleOneWay("close", [weak, &finished, text = std::string("closed after unexporting")](const XPCMessage&) {
            auto held = weak.lock();
            if (!held) return;
            held->token = {};
            // The handler's own captures are still there.
            finished.push(text);
        });
        object->handle("closeWithReply", [weak, &finished, text = std::string("replied after unexporting")](
                                              const XPCMessage&, XPCReply reply) {
            auto held = weak.lock();
            if (!held) return;
            held->token = {};
            reply({XPCObject::string(text)});
            finished.push(text);
        });
        auto [endpoint, token] = service.server->exportObject(object);
        holder->token = std::move(token);
        client.remoteObject(endpoint).send("close", {});
        ASSERT_EQ(finished.waitFor(1).size(), 1U);
        // The same from the client's side, with a reply.
        auto [clientEndpoint, clientToken] = client.exportObject(object);
        holder->token = std::move(clientToken);
        EXPECT_EQ(service.server->remoteObject(clientEndpoint).call("closeWithReply", {}, 5s),
                  XPCObject::Array{XPCObject::string("replied after unexporting")});
    }
    EXPECT_EQ(finished.waitFor(2), (std::vector<std::string>{"closed after unexporting", "replied after unexporting"}));
}

// An object whose own handler holds the token that serves it: the server's end
// frees it with everything it holds, its token included, and the token's
// unexport finds the object already out of the table (it used to wait for a
// lock its own transport held, for ever).
TEST(XPCLoopback, AServerEndsWhileItServesAnObjectThatHoldsItsOwnToken) {
    auto bus = LoopbackBus::create();
    Service service(bus);
    struct Holder {
        WexBase::Cancellable token;
    };
    auto holder = std::make_shared<Holder>();
    auto object = std::make_shared<XPCExportedObject>();
    object->handleOneWay("close", [holder](const XPCMessage&) { holder->token = {}; });
    auto [endpoint, token] = service.server->exportObject(object);
    holder->token = std::move(token);
    holder.reset();
    object.reset();
    service.server->invalidate();
}

// The server hears of each accepted client that leaves the bus, whether or
// not it serves a client object; a refused one and departures after the
// token went are not told.
TEST(XPCLoopback, TheServerIsToldOfAcceptedClientsThatLeaveTheBus) {
    auto bus = LoopbackBus::create();
    Service service(bus);
    Inbox<std::string> departed;
    auto token = service.server->observeClientDepartures([&](const std::string& name) { departed.push(name); });
    auto outside = XPCPeer::currentProcess({});
    outside.executablePath = "/tmp/intruder";

    const auto echo = [&](const std::shared_ptr<Transport>& transport) {
        Inbox<CallResult> results;
        transport->call(kService.name(), kServiceObjectPath, "echo", {}, 5s,
                        [&](CallResult result) { results.push(std::move(result)); });
        const auto answered = results.waitFor(1);
        return answered.size() == 1 && std::holds_alternative<XPCObject::Array>(answered[0]);
    };
    const auto refused = bus->connect(outside);
    const auto accepted = bus->connect();
    const auto later = bus->connect();
    EXPECT_FALSE(echo(refused));
    EXPECT_TRUE(echo(accepted));
    EXPECT_TRUE(echo(later));

    refused->close();
    accepted->close();
    EXPECT_EQ(departed.waitFor(1), std::vector<std::string>{accepted->uniqueName()});

    token.cancel();
    later->close();
    // A client's call is handled after the departures the bus announced before it.
    XPCClient own(kService, clientOptions(bus));
    own.connect();
    EXPECT_EQ(own.serviceObject()->call("echo", {}, 5s), XPCObject::Array{});
    EXPECT_EQ(departed.values(), std::vector<std::string>{accepted->uniqueName()});
}

// A connection is named before its arrival is announced: the server, which
// checks a peer as soon as it hears of it, finds each one under its own name.
TEST(XPCLoopback, EveryCheckedPeerCarriesItsConnectionsName) {
    auto bus = LoopbackBus::create();
    Service service(bus);
    service.object->handle("whoAmI", [](const XPCMessage& message, XPCReply reply) {
        reply({XPCObject::string(message.sender.busName)});
    });
    for (int round = 0; round < 50; ++round) {
        const auto transport = bus->connect();
        Inbox<CallResult> results;
        transport->call(kService.name(), kServiceObjectPath, "whoAmI", {}, 5s,
                        [&](CallResult result) { results.push(std::move(result)); });
        const auto answered = results.waitFor(1);
        ASSERT_EQ(answered.size(), 1u);
        const auto* array = std::get_if<XPCObject::Array>(&answered[0]);
        ASSERT_TRUE(array && array->size() == 1);
        EXPECT_EQ(array->front().stringValue(), std::optional(transport->uniqueName())) << "round " << round;
    }
}

// observeIdle(): a service nobody connects to is idle after the idle time;
// one whose clients come and go is idle the idle time after the last one
// left, and only then; the observer runs once.
TEST(XPCLoopback, TheServerIsIdleOnceNoClientHasBeenConnectedForTheIdleTime) {
    auto bus = LoopbackBus::create();
    platform::dispatch::ManualClock clock;
    const platform::dispatch::DispatchQueue queue("Idle", {.clock = &clock});
    const auto object = std::make_shared<XPCExportedObject>();
    object->handle("echo", [](const XPCMessage& message, XPCReply reply) { reply(message.arguments); });
    const auto serve = [&] {
        auto server = std::make_unique<XPCServer>(kService, object, nullptr,
                                                  XPCServer::Options{.queue = queue, .transport = bus->transportFactory()});
        server->resume();
        return server;
    };
    const auto settle = [&] { queue.sync([] {}); };

    {
        auto unused = serve();
        Inbox<bool> idle;
        auto token = unused->observeIdle(2s, [&] { idle.push(true); });
        clock.advance(1999ms);
        settle();
        EXPECT_TRUE(idle.values().empty());
        clock.advance(1ms);
        EXPECT_EQ(idle.waitFor(1), std::vector<bool>{true});
    }

    auto server = serve();
    Inbox<bool> idle;
    Inbox<std::string> departed;
    auto departures = server->observeClientDepartures([&](const std::string& name) { departed.push(name); });
    auto token = server->observeIdle(2s, [&] { idle.push(true); });
    auto first = std::make_unique<XPCClient>(kService, clientOptions(bus));
    first->connect();
    ASSERT_EQ(first->state(), XPCConnectionState::connected);
    XPCClient second(kService, clientOptions(bus));
    second.connect();
    ASSERT_EQ(second.state(), XPCConnectionState::connected);
    clock.advance(3s);
    settle();
    EXPECT_TRUE(idle.values().empty()) << "clients are connected";

    first.reset();
    ASSERT_EQ(departed.waitFor(1).size(), 1u);
    clock.advance(3s);
    settle();
    EXPECT_TRUE(idle.values().empty()) << "one client is still connected";

    second.invalidate();
    ASSERT_EQ(departed.waitFor(2).size(), 2u);
    clock.waitForPendingTimers(1);
    clock.advance(1999ms);
    settle();
    EXPECT_TRUE(idle.values().empty());
    clock.advance(1ms);
    EXPECT_EQ(idle.waitFor(1), std::vector<bool>{true});

    XPCClient later(kService, clientOptions(bus));
    later.connect();
    later.invalidate();
    ASSERT_EQ(departed.waitFor(3).size(), 3u);
    clock.advance(5s);
    settle();
    EXPECT_EQ(idle.values().size(), 1u) << "the observer runs once";
}
