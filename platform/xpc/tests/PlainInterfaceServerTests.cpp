// The plain-interface server on a private session bus, called as a script
// would call it: sdbus-c++ method calls with ordinary D-Bus types.

#include "platform/xpc/PlainInterfaceServer.hpp"

#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/detail/PlainCodec.hpp"

#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/PlainMethodCall.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <limits>
#include <map>

using namespace platform::xpc;
using namespace std::chrono_literals;

namespace {

const std::string kName = "org.wexlo.Tests.PlainServer";
const std::string kPath = "/org/wexlo/Tests/PlainServer";
const std::string kInterface = "org.wexlo.Tests.PlainServer1";

using Answer = WexTesting::PlainAnswer;

class PlainServer : public ::testing::Test {
protected:
    void SetUp() override { bus_.emplace(folder_.path(), ""); }
    void TearDown() override {
        // The caller's own bus thread ends before its bus does.
        proxy_.reset();
        server_.reset();
        EXPECT_TRUE(bus_->stop());
    }

    PlainInterfaceServer& makeServer(PlainInterfaceServer::Options options = {}) {
        options.busName = kName;
        options.objectPath = kPath;
        options.interfaceName = kInterface;
        options.queue = queue_;
        server_.emplace(std::move(options));
        return *server_;
    }

    // "Take" (one variant), counting the calls its handler answers; then serves.
    static void serveTake(PlainInterfaceServer& server, std::atomic<int>& handled) {
        server.addMethod({.name = "Take", .arguments = "v", .results = ""},
                         [&handled](const PlainCall&, XPCObject::Array, PlainReply reply) {
                             ++handled;
                             reply();
                         });
        server.resume();
    }

    Answer call(const std::string& method, const std::function<void(sdbus::MethodCall&)>& arguments = {}) {
        if (!proxy_) proxy_ = sdbus::createProxy(sdbus::createSessionBusConnection(), kName, kPath);
        return WexTesting::callPlainMethod(*proxy_, kInterface, method, arguments);
    }

    WexTesting::TemporaryFolder folder_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    platform::dispatch::DispatchQueue queue_{"PlainServerTests"};
    std::optional<PlainInterfaceServer> server_;
    std::unique_ptr<sdbus::IProxy> proxy_;
};

TEST_F(PlainServer, OrdinaryTypesReachTheHandlerAndComeBackInTheDeclaredTypes) {
    struct Case {
        std::string signature;
        std::function<void(sdbus::MethodCall&)> arguments;
        XPCObject::Array expected;
    };
    const std::vector<Case> cases = {
        {"s", [](auto& m) { m << std::string("Kopfhörer"); }, {XPCObject::string("Kopfhörer")}},
        {"bynqiuxtd",
         [](auto& m) {
             m << true << std::uint8_t{255} << std::int16_t{-2} << std::uint16_t{65535} << std::int32_t{-5}
               << std::uint32_t{4'000'000'000} << std::numeric_limits<std::int64_t>::min()
               << std::numeric_limits<std::uint64_t>::max() << 0.5;
         },
         {XPCObject::boolean(true), XPCObject::uint64(255), XPCObject::int64(-2), XPCObject::uint64(65535),
          XPCObject::int64(-5), XPCObject::uint64(4'000'000'000), XPCObject::int64(std::numeric_limits<std::int64_t>::min()),
          XPCObject::uint64(std::numeric_limits<std::uint64_t>::max()), XPCObject::double_(0.5)}},
        {"og", [](auto& m) { m << sdbus::ObjectPath("/a/b") << sdbus::Signature("a{sv}"); },
         {XPCObject::string("/a/b"), XPCObject::string("a{sv}")}},
        {"ay", [](auto& m) { m << std::vector<std::uint8_t>{0, 1, 255}; }, {XPCObject::data({0, 1, 255})}},
        {"as", [](auto& m) { m << std::vector<std::string>{"a", "b"}; },
         {XPCObject::array({XPCObject::string("a"), XPCObject::string("b")})}},
        {"a{si}", [](auto& m) { m << std::map<std::string, std::int32_t>{{"left", 80}, {"right", -1}}; },
         {XPCObject::dictionary({{"left", XPCObject::int64(80)}, {"right", XPCObject::int64(-1)}})}},
        {"a{sv}", [](auto& m) { m << std::map<std::string, sdbus::Variant>{{"level", sdbus::Variant(std::int32_t{3})}}; },
         {XPCObject::dictionary({{"level", XPCObject::int64(3)}})}},
        {"v", [](auto& m) { m << sdbus::Variant(std::string("x")); }, {XPCObject::string("x")}},
        {"(si)", [](auto& m) { m << sdbus::Struct<std::string, std::int32_t>{"case", 7}; },
         {XPCObject::array({XPCObject::string("case"), XPCObject::int64(7)})}},
        {"", {}, {}},
    };
    auto& server = makeServer();
    WexTesting::Inbox<XPCObject::Array> received;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        server.addMethod({.name = "Echo" + std::to_string(index), .arguments = cases[index].signature,
                          .results = cases[index].signature},
                         [&received](const PlainCall& call, XPCObject::Array arguments, PlainReply reply) {
                             EXPECT_EQ(call.userID, geteuid());
                             received.push(arguments);
                             reply(std::move(arguments));
                         });
    }
    server.resume();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.signature);
        const auto answer = call("Echo" + std::to_string(index), c.arguments);
        EXPECT_EQ(answer.errorName, "");
        EXPECT_EQ(answer.values, c.expected);
        EXPECT_EQ(received.waitFor(index + 1).at(index), c.expected);
    }
}

// Every call is answered once, whatever its handler does; a call whose
// arguments do not match the method's types never reaches it.
TEST_F(PlainServer, EveryCallIsAnsweredOnce) {
    auto& server = makeServer();
    std::atomic<int> handled{0};
    const auto add = [&](const std::string& name, const std::string& results,
                         std::function<void(PlainReply&)> answer) {
        server.addMethod({.name = name, .arguments = "i", .results = results},
                         [&handled, answer](const PlainCall&, XPCObject::Array, PlainReply reply) {
                             ++handled;
                             answer(reply);
                         });
    };
    add("Twice", "i", [](PlainReply& reply) {
        reply({XPCObject::int64(1)});
        reply({XPCObject::int64(2)});
    });
    add("Drops", "i", [](PlainReply&) {});
    add("Throws", "i", [](PlainReply&) { throw std::runtime_error("the handler failed"); });
    add("TooLarge", "y", [](PlainReply& reply) { reply({XPCObject::int64(256)}); });
    add("WrongKind", "s", [](PlainReply& reply) { reply({XPCObject::int64(1)}); });
    add("Fails", "i", [](PlainReply& reply) { reply.fail({"org.wexlo.Tests.Error.Busy", "busy", 5}); });
    server.resume();

    const auto withInt = [](sdbus::MethodCall& m) { m << std::int32_t{1}; };
    EXPECT_EQ(call("Twice", withInt).values, XPCObject::Array{XPCObject::int64(1)});
    EXPECT_EQ(call("Drops", withInt).errorMessage, "The call was not answered");
    EXPECT_EQ(call("Throws", withInt).errorMessage, "the handler failed");
    for (const auto* method : {"TooLarge", "WrongKind"}) {
        EXPECT_EQ(call(method, withInt).errorName, "org.freedesktop.DBus.Error.Failed") << method;
    }
    const auto failed = call("Fails", withInt);
    EXPECT_EQ(failed.errorName, "org.wexlo.Tests.Error.Busy");
    EXPECT_EQ(failed.values, (XPCObject::Array{XPCObject::string("busy"), XPCObject::int64(5)}));
    EXPECT_EQ(handled, 6);

    EXPECT_EQ(call("Twice", [](auto& m) { m << std::string("one"); }).errorName, "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(call("Missing", withInt).errorName, "org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_EQ(handled, 6);
}

// The authorizer decides before anything of the call is decoded: a variant
// holding a dictionary keyed by numbers (which the decoder refuses) is
// answered with the refusal, and only once allowed with the decoder's error.
TEST_F(PlainServer, RefusedCallsAreAnsweredBeforeTheirArgumentsAreDecoded) {
    std::atomic<bool> allowed{false};
    std::atomic<int> asked{0};
    auto& server = makeServer({.authorize = [&](const PlainCall& call) -> std::optional<PlainError> {
        ++asked;
        EXPECT_EQ(call.method, "Take");
        if (allowed) return std::nullopt;
        return PlainError{"org.wexlo.Tests.Error.NotAuthorized", "Scripting is off.", -10001};
    }});
    std::atomic<int> handled{0};
    serveTake(server, handled);

    const auto undecodable = [](sdbus::MethodCall& m) {
        m << sdbus::Variant(std::map<std::int32_t, std::string>{{1, "one"}});
    };
    const auto refused = call("Take", undecodable);
    EXPECT_EQ(refused.errorName, "org.wexlo.Tests.Error.NotAuthorized");
    EXPECT_EQ(refused.values, (XPCObject::Array{XPCObject::string("Scripting is off."), XPCObject::int64(-10001)}));

    allowed = true;
    EXPECT_EQ(call("Take", undecodable).errorName, "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(call("Take", [](auto& m) { m << sdbus::Variant(std::string("fine")); }).errorName, "");
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(handled, 1);
}

// With limits, a call is refused at its first value past them: what follows
// is never decoded (here a value the codec cannot read, which would answer
// InvalidArgs), and the handler never runs.
TEST_F(PlainServer, ACallPastTheLimitsIsRefusedBeforeTheRestIsDecoded) {
    const PlainError exceeded{"org.wexlo.Tests.Error.TooLarge", "Too many values", 6};
    auto& server = makeServer({.limits = PlainInterfaceServer::Options::Limits{
                                   .maximumTextBytes = 8, .maximumValues = 3, .exceeded = exceeded}});
    std::atomic<int> handled{0};
    serveTake(server, handled);

    const auto list = [](std::vector<sdbus::Variant> elements) {
        return [elements = std::move(elements)](sdbus::MethodCall& m) { m << sdbus::Variant(elements); };
    };
    const sdbus::Variant undecodable(std::map<std::int32_t, std::string>{{1, "one"}});
    const sdbus::Variant text(std::string("buds"));
    const struct {
        const char* name;
        std::function<void(sdbus::MethodCall&)> arguments;
        std::string errorName;
    } cases[] = {
        {"three values", list({text, text, text}), ""},
        {"past the count, then undecodable", list({text, text, text, text, undecodable}), exceeded.name},
        {"undecodable within the count", list({text, undecodable}), "org.freedesktop.DBus.Error.InvalidArgs"},
        {"a text past its bytes, then undecodable", list({sdbus::Variant(std::string(9, 'x')), undecodable}), exceeded.name},
        {"a key past its bytes",
         [](sdbus::MethodCall& m) { m << sdbus::Variant(std::map<std::string, bool>{{std::string(9, 'k'), true}}); }, exceeded.name},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = call("Take", c.arguments);
        EXPECT_EQ(answer.errorName, c.errorName);
        if (c.errorName == exceeded.name) {
            EXPECT_EQ(answer.values, (XPCObject::Array{XPCObject::string("Too many values"), XPCObject::int64(6)}));
        }
    }
    EXPECT_EQ(handled, 1);
}

// Another user's processes cannot be made here; the check's seam is the
// user the server serves. A caller of another user is refused and logged,
// and nothing else of its call runs.
TEST_F(PlainServer, CallersOfAnotherUserAreRefusedAndLogged) {
    WexTesting::LogLines log;
    std::atomic<int> asked{0};
    auto& server = makeServer({.authorize = [&](const PlainCall&) -> std::optional<PlainError> {
                                   ++asked;
                                   return std::nullopt;
                               },
                               .userID = geteuid() + 1});
    server.addMethod({.name = "Ping", .arguments = "", .results = ""},
                     [](const PlainCall&, XPCObject::Array, PlainReply reply) { reply(); });
    server.resume();

    const auto answer = call("Ping");
    EXPECT_EQ(answer.errorName, "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(log.contains("Refused " + kInterface + ".Ping from :1.")) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("running as user " + std::to_string(geteuid())));
}

TEST_F(PlainServer, NameIsClaimedOnceAndMethodsMustBePlain) {
    auto& server = makeServer();
    const auto handler = [](const PlainCall&, XPCObject::Array, PlainReply reply) { reply(); };
    for (const auto* types : {"h", "a{iv}", "(", "a", "()"}) {
        EXPECT_THROW(server.addMethod({.name = "Bad", .arguments = types, .results = ""}, handler), std::invalid_argument)
            << types;
    }
    server.addMethod({.name = "Ping", .arguments = "", .results = ""}, handler);
    EXPECT_THROW(server.addMethod({.name = "Ping", .arguments = "", .results = ""}, handler), std::invalid_argument);
    server.resume();
    EXPECT_THROW(server.addMethod({.name = "Late", .arguments = "", .results = ""}, handler), std::invalid_argument);

    PlainInterfaceServer second({.busName = kName, .objectPath = kPath, .interfaceName = kInterface});
    EXPECT_THROW(second.resume(), XPCError);
    EXPECT_EQ(call("Ping").errorName, "");

    // Invalidated, it answers nobody and frees the name.
    server.invalidate();
    EXPECT_NE(call("Ping").errorName, "");
    PlainInterfaceServer third({.busName = kName, .objectPath = kPath, .interfaceName = kInterface});
    EXPECT_NO_THROW(third.resume());
}

} // namespace
