// Two processes over a real session bus: a private dbus-daemon per test, the
// test service started by the bus from its generated service file, and an
// intruder executable that the service must refuse.

#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCServer.hpp"

#include "WexBase/BuildIdentity.hpp"

#include "testing/SpawnedChild.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "platform/xpc/tests/SignalChecks.hpp"
#include "testing/LogLines.hpp"
#include "testing/PrivateSessionBus.hpp"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <stdexcept>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>

using namespace platform::xpc;
using namespace WexTesting;
using namespace std::chrono_literals;

namespace {

const BusServiceAddress kSessionBusService = BusServiceAddress::xpcService(WEXLO_XPC_TEST_SERVICE_NAME);

class SessionBus : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("wexlo-xpc-bus-" + std::to_string(getpid()) + "-" + std::to_string(std::rand()));
        std::filesystem::create_directories(folder_);
        bus_.emplace(folder_, WEXLO_DBUS_SERVICE_DIRECTORY);
    }

    void TearDown() override {
        // The test service ends with its bus.
        if (bus_) {
            EXPECT_TRUE(bus_->stop());
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
    std::optional<PrivateSessionBus> bus_;
};

XPCObject nested(std::int64_t depth, const std::string& kind) {
    auto value = XPCObject::int64(1);
    for (std::int64_t level = 0; level < depth; ++level) {
        value = kind == "array" ? XPCObject::array({value}) : XPCObject::dictionary({{"level", value}});
    }
    return value;
}

XPCError::Code callError(const XPCRemoteObject& object, const std::string& member, XPCObject::Array arguments) {
    try {
        object.call(member, std::move(arguments), 10s);
    } catch (const XPCError& error) {
        return error.errorCode();
    }
    ADD_FAILURE() << member << " succeeded";
    return XPCError::Code::invalid;
}

} // namespace

TEST_F(SessionBus, ServiceAnswersPushesEventsAndHandsObjectsAcross) {
    auto callbacks = std::make_shared<XPCExportedObject>();
    Inbox<std::string> events;
    callbacks->handleOneWay("event", [&](const XPCMessage& message) { events.push(*message.argument(0).stringValue()); });
    callbacks->handle("ping", [](const XPCMessage&, XPCReply reply) { reply({XPCObject::string("pong")}); });
    XPCClient client(kSessionBusService, {.clientObject = callbacks});
    client.connect();
    ASSERT_EQ(client.state(), XPCConnectionState::connected);
    const auto service = *client.serviceObject();

    // Every kind of value survives the trip there and back.
    const XPCObject::Array values = {
        XPCObject::boolean(true),
        XPCObject::int64(std::numeric_limits<std::int64_t>::min()),
        XPCObject::uint64(std::numeric_limits<std::uint64_t>::max()),
        XPCObject::double_(-0.25),
        XPCObject::string("Kopfhörer 🎧"),
        XPCObject::data({0, 1, 255}),
        XPCObject::data({}),
        XPCObject::date(WexBase::Date{-1.5}),
        XPCObject::uuid(WexBase::UUID()),
        XPCObject::null(),
        XPCObject::array(),
        XPCObject::dictionary(),
        XPCObject::dictionary({{"nested", XPCObject::array({XPCObject::string("a"), XPCObject::dictionary(
                                                                                         {{"x", XPCObject::int64(1)}})})}}),
        XPCObject::endpoint({":1.1", "/xpc/objects/3"}),
    };
    EXPECT_EQ(service.call("echo", values, 5s), values);
    try {
        service.call("echo", {XPCObject::string("\xff\xfe")}, 5s);
        ADD_FAILURE() << "text that is not UTF-8 was sent";
    } catch (const XPCError& error) {
        EXPECT_EQ(error.errorCode(), XPCError::Code::invalidArguments);
    }

    EXPECT_EQ(service.call("pushEvent", {XPCObject::string("battery")}, 5s), XPCObject::Array{XPCObject::int64(1)});
    EXPECT_EQ(events.waitFor(1), std::vector<std::string>{"battery"});

    const auto counter = client.remoteObject(*service.call("makeCounter", {}, 5s).at(0).endpointValue());
    EXPECT_EQ(counter.call("increment", {}, 5s), XPCObject::Array{XPCObject::int64(1)});
    auto [delegate, token] = client.exportObject(callbacks);
    EXPECT_EQ(service.call("callBack", {XPCObject::endpoint(delegate)}, 5s), XPCObject::Array{XPCObject::string("pong")});

    service.send("exit", {});
}

// A reply the bus would refuse makes dbus-daemon drop the connection that
// sent it; the layer answers such calls with an error instead, and both ends
// keep their connections. Dictionaries take three containers a level, arrays
// two, of the 64 the bus allows.
TEST_F(SessionBus, ValuesBeyondTheBusLimitsAreRefusedBeforeSendingAndTheConnectionsStay) {
    XPCClient client(kSessionBusService, {});
    client.connect();
    const auto service = *client.serviceObject();
    const auto serviceName = service.endpoint().busName;

    EXPECT_EQ(service.call("nest", {XPCObject::int64(20), XPCObject::string("dictionary")}, 10s),
              XPCObject::Array{nested(20, "dictionary")});
    EXPECT_EQ(service.call("nest", {XPCObject::int64(31), XPCObject::string("array")}, 10s),
              XPCObject::Array{nested(31, "array")});
    EXPECT_EQ(callError(service, "nest", {XPCObject::int64(21), XPCObject::string("dictionary")}),
              XPCError::Code::replyInvalid);
    EXPECT_EQ(callError(service, "nest", {XPCObject::int64(30), XPCObject::string("dictionary")}),
              XPCError::Code::replyInvalid);
    EXPECT_EQ(callError(service, "nest", {XPCObject::int64(32), XPCObject::string("array")}),
              XPCError::Code::replyInvalid);
    constexpr std::int64_t kMiB = 1024 * 1024;
    EXPECT_EQ(callError(service, "bytes", {XPCObject::int64(33 * kMiB)}), XPCError::Code::replyInvalid);
    EXPECT_EQ(service.call("bytes", {XPCObject::int64(kMiB)}, 10s).at(0).dataValue()->size(),
              static_cast<std::size_t>(kMiB));

    // The client's own calls are held to the same limits before they leave.
    EXPECT_EQ(callError(service, "echo", {nested(21, "dictionary")}), XPCError::Code::invalidArguments);
    EXPECT_EQ(service.call("echo", {nested(20, "dictionary")}, 10s), XPCObject::Array{nested(20, "dictionary")});

    // The same service process, still connected.
    EXPECT_EQ(service.call("echo", {XPCObject::int64(2)}, 10s), XPCObject::Array{XPCObject::int64(2)});
    EXPECT_EQ(client.state(), XPCConnectionState::connected);
    EXPECT_EQ(service.endpoint().busName, serviceName);
    service.send("exit", {});
}

// Tokens may outlive their transport: unexporting on a closed transport
// returns at once (it once waited 30 s for a loop that had ended, then threw
// from a token's destructor, which ends the process).
TEST_F(SessionBus, SignalsReachSubscribersWithTheirSender) {
    XPCTesting::expectSignalsReachSubscribersWithTheirSender([] { return Transport::sessionBus(); });
}

TEST_F(SessionBus, AClosedTransportAnswersAtOnce) {
    const auto transport = Transport::sessionBus();
    transport->exportObject("/xpc/objects/1", [](IncomingMessage) {});
    transport->close();
    auto unexported = std::async(std::launch::async, [&] { transport->unexportObject("/xpc/objects/1"); });
    ASSERT_EQ(unexported.wait_for(5s), std::future_status::ready);
    EXPECT_NO_THROW(unexported.get());
    EXPECT_THROW(transport->requestName("org.wexlo.Wexlo.Closed"), XPCError);
}

TEST_F(SessionBus, ClientFollowsTheServiceAcrossARestart) {
    XPCClient client(kSessionBusService, {});
    Inbox<XPCConnectionState> states;
    const auto observation = client.observeState([&](XPCConnectionState state) { states.push(state); });
    client.connect();
    const auto service = *client.serviceObject();
    const auto firstEndpoint = service.endpoint();

    service.send("exit", {});
    ASSERT_EQ(states.waitFor(2).size(), 2u);
    EXPECT_EQ(states.values()[1], XPCConnectionState::disconnected);

    // The call starts the service again and reaches the new process.
    EXPECT_EQ(service.call("echo", {XPCObject::int64(2)}, 10s), XPCObject::Array{XPCObject::int64(2)});
    EXPECT_EQ(client.state(), XPCConnectionState::connected);
    EXPECT_NE(service.endpoint().busName, firstEndpoint.busName);
    service.send("exit", {});
}

// A name that a process owns but no service file names (as the helper's
// names): the client talks to its owner and never asks the bus to start it.
// Once nobody owns it, connecting fails with a plain "not running".
TEST_F(SessionBus, ClientTalksToTheOwnerOfANameTheBusCannotStart) {
    const auto unlisted = BusServiceAddress::xpcService(WexBase::BuildIdentity::identifier("Wexlo.XPCTestUnlisted"));
    auto object = std::make_shared<XPCExportedObject>();
    object->handle("echo", [](XPCMessage& message, XPCReply reply) { reply({message.argument(0)}); });
    auto server = std::make_unique<XPCServer>(unlisted, object, nullptr, XPCServer::Options{});
    server->resume();

    XPCClient client(unlisted, {.reconnectAutomatically = false, .connectTimeout = 5s});
    client.connect();
    ASSERT_EQ(client.state(), XPCConnectionState::connected);
    EXPECT_EQ(client.serviceObject()->call("echo", {XPCObject::int64(7)}, 5s), XPCObject::Array{XPCObject::int64(7)});

    server.reset();
    XPCClient late(unlisted, {.connectTimeout = 5s});
    std::optional<XPCError> failure;
    late.fetchServiceObject(XPCServiceObjectSynchronicity::synchronous, [&](auto result) {
        if (auto* error = std::get_if<XPCError>(&result)) failure = *error;
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(late.state(), XPCConnectionState::failed);
    EXPECT_NE(failure->errorDescription().find(unlisted.name() + " is not running"), std::string::npos)
        << failure->errorDescription();
}

// A handler's failure as the caller reads it across the bus: a thrown or
// failed-with typed error keeps its domain and code (remoteCause) under the
// text it had; an XPCError and any other throw keep their text only.
TEST_F(SessionBus, AHandlersTypedErrorReachesTheCallerWithItsDomainAndCode) {
    const auto address = BusServiceAddress::xpcService(WexBase::BuildIdentity::identifier("Wexlo.XPCTestFailures"));
    const WexBase::DomainError typed("test.Keychain", 3, "The keychain is locked.");
    auto object = std::make_shared<XPCExportedObject>();
    object->handle("throwsTyped", [&](const XPCMessage&, XPCReply) { throw typed; });
    object->handle("failsTyped", [&](const XPCMessage&, XPCReply reply) { reply.fail(XPCError::withCause(typed)); });
    object->handle("throwsPlain", [](const XPCMessage&, XPCReply) { throw std::runtime_error("{not the form"); });
    object->handle("failsPlain", [](const XPCMessage&, XPCReply reply) {
        reply.fail(XPCError(XPCError::Code::remoteFailure, "No live device has the id A1"));
    });
    XPCServer server(address, object, nullptr, XPCServer::Options{});
    server.resume();
    XPCClient client(address, {.reconnectAutomatically = false, .connectTimeout = 5s});
    client.connect();
    const auto service = client.serviceObject();
    ASSERT_TRUE(service.has_value());
    struct Case {
        const char* member;
        std::string text;
        std::optional<WexBase::DomainError> cause;
    };
    const Case cases[] = {
        {"throwsTyped", "The keychain is locked.", typed},
        {"failsTyped", "The keychain is locked.", typed},
        {"throwsPlain", "{not the form", std::nullopt},
        {"failsPlain", "No live device has the id A1", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.member);
        try {
            service->call(test.member, {}, 10s);
            ADD_FAILURE() << "answered";
        } catch (const XPCError& error) {
            EXPECT_EQ(error.errorCode(), XPCError::Code::remoteFailure);
            EXPECT_EQ(error.errorDescription(), test.text);
            EXPECT_EQ(error.remoteCause(), test.cause);
        }
    }
    client.invalidate();
}

// A one-way message leaves from its sender's thread when nothing is queued
// for the bus thread; a reply posted just before it still arrives first.
TEST_F(SessionBus, AOneWayMessageSentAfterAReplyArrivesAfterIt) {
    const auto address = BusServiceAddress::xpcService(WexBase::BuildIdentity::identifier("Wexlo.XPCTestOrder"));
    std::unique_ptr<XPCServer> server;
    auto object = std::make_shared<XPCExportedObject>();
    object->handle("replyThenPush", [&](XPCMessage& message, XPCReply reply) {
        reply({message.argument(0)});
        for (const auto& client : server->clients()) client.send("event", {message.argument(0)});
    });
    server = std::make_unique<XPCServer>(address, object, nullptr, XPCServer::Options{});
    server->resume();

    constexpr int kRounds = 200;
    Inbox<std::string> heard;
    auto callbacks = std::make_shared<XPCExportedObject>();
    callbacks->handleOneWay("event", [&](const XPCMessage& message) {
        heard.push("event " + std::to_string(*message.argument(0).int64Value()));
    });
    XPCClient client(address, {.clientObject = callbacks, .connectTimeout = 5s});
    client.connect();
    ASSERT_EQ(client.state(), XPCConnectionState::connected);
    const auto service = *client.serviceObject();
    // One call at a time: the next starts from the completion of the last.
    std::function<void(std::int64_t)> callRound = [&](std::int64_t round) {
        service.callAsync("replyThenPush", {XPCObject::int64(round)}, 5s, [&, round](CallResult result) {
            const auto* values = std::get_if<XPCObject::Array>(&result);
            heard.push(values ? "reply " + std::to_string(round) : std::get<XPCError>(result).errorDescription());
            if (round + 1 < kRounds) callRound(round + 1);
        });
    };
    callRound(0);
    std::vector<std::string> expected;
    for (int round = 0; round < kRounds; ++round) {
        expected.push_back("reply " + std::to_string(round));
        expected.push_back("event " + std::to_string(round));
    }
    EXPECT_EQ(heard.waitFor(2 * kRounds), expected);
}

// The bus goes away under a connected client with a call in flight (the
// service waits on the client's answer, which never comes): the process
// stays, one line is logged, the call ends at once with an error, and the
// client reads disconnected.
TEST_F(SessionBus, LosingTheBusEndsCallsInFlightAndDisconnectsWithOneLogLine) {
    LogLines log;
    auto callbacks = std::make_shared<XPCExportedObject>();
    Inbox<XPCReply> held;
    callbacks->handle("ping", [&](const XPCMessage&, XPCReply reply) { held.push(reply); });
    XPCClient client(kSessionBusService, {.clientObject = callbacks});
    Inbox<XPCConnectionState> states;
    const auto observation = client.observeState([&](XPCConnectionState state) { states.push(state); });
    client.connect();
    ASSERT_EQ(client.state(), XPCConnectionState::connected);
    const auto service = *client.serviceObject();
    auto [delegate, token] = client.exportObject(callbacks);
    Inbox<std::string> results;
    service.callAsync("callBack", {XPCObject::endpoint(delegate)}, 60s, [&](CallResult result) {
        results.push(std::holds_alternative<XPCError>(result) ? "error" : "reply");
    });
    ASSERT_EQ(held.waitFor(1).size(), 1u);

    EXPECT_TRUE(bus_->stop()) << "the service ends with its bus";
    ASSERT_TRUE(waitUntil([&] { return log.contains("Lost the session bus"); }));
    EXPECT_EQ(results.waitFor(1), std::vector<std::string>{"error"});
    EXPECT_EQ(states.waitUntil([](const auto& values) {
        return !values.empty() && values.back() == XPCConnectionState::disconnected;
    }).back(), XPCConnectionState::disconnected);
    EXPECT_EQ(log.linesHolding("Lost the session bus"), 1u);
}

TEST_F(SessionBus, RefusesAnExecutableWithoutIdentity) {
    const auto [intruder, output] = spawnWithOutput({WEXLO_XPC_TEST_INTRUDER});
    ASSERT_GT(intruder, 0);
    const auto text = readOutput(output, 20s);
    close(output);
    if (!text) kill(intruder, SIGKILL);
    int status = -1;
    waitpid(intruder, &status, 0);
    ASSERT_TRUE(text) << "the intruder did not finish";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << *text;
    EXPECT_EQ(text->rfind(std::to_string(static_cast<int>(XPCError::Code::refused)), 0), 0u) << *text;

    // The service still serves its own.
    XPCClient client(kSessionBusService, {});
    client.connect();
    EXPECT_EQ(client.state(), XPCConnectionState::connected);
    if (auto service = client.serviceObject()) service->send("exit", {});
}

// A process that connects, forks and executes an installed program while its
// child keeps the connection: the service checked the connection when the bus
// announced it, so the child's call is refused though the process that
// connected now runs a program that carries the build's identity.
TEST_F(SessionBus, RefusesAConnectionLentAcrossAnExec) {
    // The service runs before the borrower connects, so that it sees the announcement.
    XPCClient client(kSessionBusService, {});
    client.connect();
    ASSERT_EQ(client.state(), XPCConnectionState::connected);

    const auto borrower = runUntilOutputCloses(
        {WEXLO_XPC_TEST_BORROWER, WEXLO_XPC_TEST_INSTALLED_PROGRAM, WEXLO_XPC_TEST_SERVICE_NAME, "echo"}, 30s);
    ASSERT_TRUE(borrower.output) << "the borrower did not finish";
    EXPECT_EQ(borrower.executable, std::filesystem::canonical(WEXLO_XPC_TEST_INSTALLED_PROGRAM)) << "it did not exec";
    EXPECT_EQ(*borrower.output, WexBase::BuildIdentity::identifier("XPC") + ".Error.Refused\n");

    if (auto service = client.serviceObject()) service->send("exit", {});
}

// The same borrowing with the hello sent only after the exec: the bus then
// announces a connection whose process already runs an installed program,
// and the service accepts it. The peer check is no boundary against the same
// user (XPCServer.hpp); this keeps the documented limit true to the code.
TEST_F(SessionBus, AcceptsAHelloSentOnlyAfterTheConnectingProcessExecuted) {
    XPCClient client(kSessionBusService, {});
    client.connect();
    ASSERT_EQ(client.state(), XPCConnectionState::connected);

    const auto borrower = runUntilOutputCloses({WEXLO_XPC_TEST_BORROWER, "--hello-after-exec", WEXLO_XPC_TEST_INSTALLED_PROGRAM,
                                                WEXLO_XPC_TEST_SERVICE_NAME, "echo"},
                                               30s);
    ASSERT_TRUE(borrower.output) << "the borrower did not finish";
    EXPECT_EQ(borrower.executable, std::filesystem::canonical(WEXLO_XPC_TEST_INSTALLED_PROGRAM)) << "it did not exec";
    EXPECT_EQ(*borrower.output, "answered\n");

    if (auto service = client.serviceObject()) service->send("exit", {});
}

// The daemon starts a service through a fork of its own, which stays while
// the start is pending (and for a moment after): a test that signals "the
// service" must never get that fork. This service never takes its name, so
// the fork stays for the whole test.
TEST(PrivateSessionBusProcesses, StartedProcessesAreTheServicesNotTheDaemonsForks) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("wexlo-xpc-started-" + std::to_string(getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(folder / "services");
    std::ofstream(folder / "services" / "org.wexlo.test.Sleeper.service")
        << "[D-BUS Service]\nName=org.wexlo.test.Sleeper\nExec=/bin/sleep 30\n";
    {
        PrivateSessionBus bus(folder, (folder / "services").string());
        auto connection = sdbus::createSessionBusConnection();
        auto daemon = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        try {
            // Gives up long before the start does; the start goes on.
            daemon->callMethod("StartServiceByName")
                .onInterface("org.freedesktop.DBus")
                .withTimeout(200ms)
                .withArguments(std::string("org.wexlo.test.Sleeper"), std::uint32_t{0});
        } catch (const sdbus::Error&) {
        }
        ASSERT_TRUE(waitUntil([&] { return !bus.startedProcesses().empty(); }));
        const auto started = bus.startedProcesses();
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(started.front()) + "/exe"),
                  std::filesystem::canonical("/bin/sleep"));
        EXPECT_FALSE(bus.stop(0ms)); // the sleeper never ends on its own
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
