// The scripting connection on a private session bus with the helper's gate
// and delegate: a call as a script makes it, refused while scripting is off
// (without its arguments being decoded) and allowed once it is turned on.

#include "helper/Scripting/ScriptingConnection.hpp"
#include "helper/Scripting/WexloScriptingAccessDelegate.hpp"

#include "platform/xpc/XPCObject.hpp"
#include "testing/PlainMethodCall.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace WexloHelper {
namespace {

// Calls method with one variant argument, as a script would.
WexTesting::PlainAnswer callWithVariant(sdbus::IProxy& proxy, const std::string& method, const sdbus::Variant& argument) {
    return WexTesting::callPlainMethod(proxy, ScriptingConnection::interfaceName(), method,
                                       [&](sdbus::MethodCall& message) { message << argument; });
}

// The connection on the session bus in force, behind the helper's gate, with
// one method "Take(v)" that counts its runs; and a script's proxy of it.
struct TakingConnection {
    explicit TakingConnection(std::function<bool()> enabled)
        : delegate(std::make_shared<WexloScriptingAccessDelegate>(std::move(enabled))) {
        gate.setDelegate(delegate);
        scripting.addMethod({.name = "Take", .arguments = "v", .results = ""},
                            [this](const platform::xpc::PlainCall&, platform::xpc::XPCObject::Array, auto reply) {
                                ++ran;
                                reply();
                            });
        scripting.start();
        proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), ScriptingConnection::busName(),
                                   ScriptingConnection::objectPath());
    }

    std::shared_ptr<WexloScriptingAccessDelegate> delegate;
    ScriptingAccessGate gate;
    std::atomic<int> ran{0};
    ScriptingConnection scripting{gate, platform::dispatch::DispatchQueue("ScriptingConnectionTests")};
    // Ends first: no call is under way when the connection stops.
    std::unique_ptr<sdbus::IProxy> proxy;
};

TEST(ScriptingConnection, CallsPassTheGateBeforeTheyAreDecoded) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    std::atomic<bool> scriptingEnabled{false};
    {
        TakingConnection connection([&scriptingEnabled] { return scriptingEnabled.load(); });
        auto& proxy = connection.proxy;
        const auto& ran = connection.ran;

        // A dictionary keyed by numbers is no argument a plain interface
        // reads: refused calls never get as far as finding that out.
        const sdbus::Variant undecodable(std::map<std::int32_t, std::string>{{1, "one"}});
        const auto refused = callWithVariant(*proxy, "Take", undecodable);
        EXPECT_EQ(refused.errorName, ScriptingConnection::notAuthorizedErrorName());
        EXPECT_EQ(refused.errorMessage,
                  "Wexlo scripting is disabled. Enable it at Wexlo Settings → General → Security → Allow wexlo-script "
                  "and other programs to control Wexlo.");
        EXPECT_EQ(refused.values, (platform::xpc::XPCObject::Array{platform::xpc::XPCObject::string(refused.errorMessage),
                                                                   platform::xpc::XPCObject::int64(-10001)}));

        // The setting counts from the next call.
        scriptingEnabled = true;
        EXPECT_EQ(callWithVariant(*proxy, "Take", undecodable).errorName, "org.freedesktop.DBus.Error.InvalidArgs");
        EXPECT_EQ(callWithVariant(*proxy, "Take", sdbus::Variant(std::string("fine"))).errorName, "");
        EXPECT_EQ(ran, 1);

        scriptingEnabled = false;
        EXPECT_EQ(callWithVariant(*proxy, "Take", sdbus::Variant(std::string("fine"))).errorName,
                  ScriptingConnection::notAuthorizedErrorName());
        EXPECT_EQ(ran, 1);
    }
    EXPECT_TRUE(bus.stop());
}

// Texts and byte strings over 1 KiB, and more than 256 elements and entries
// in all, are refused before the handler sees them, without being echoed.
TEST(ScriptingConnection, OversizedArgumentsAreRefusedBeforeTheHandler) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    {
        TakingConnection connection([] { return true; });
        auto& proxy = connection.proxy;
        const auto& ran = connection.ran;
        const auto texts = [](std::size_t count) { return std::vector<std::string>(count, "Buds"); };
        struct Case {
            const char* name;
            sdbus::Variant argument;
            bool allowed;
        };
        const Case cases[] = {
            {"a 1 KiB text", sdbus::Variant(std::string(1024, 'x')), true},
            {"a text one byte over", sdbus::Variant(std::string(1025, 'x')), false},
            // A megabyte stands for any size: the sanitizers' realloc makes sd-bus
            // take seconds to read much larger messages in the test build.
            {"a 1 MiB text", sdbus::Variant(std::string(1 << 20, 'x')), false},
            {"bytes over 1 KiB", sdbus::Variant(std::vector<std::uint8_t>(1025, 7)), false},
            {"256 elements", sdbus::Variant(texts(256)), true},
            {"257 elements", sdbus::Variant(texts(257)), false},
            {"100,000 elements", sdbus::Variant(texts(100'000)), false},
            {"a key over 1 KiB", sdbus::Variant(std::map<std::string, sdbus::Variant>{{std::string(1025, 'k'), sdbus::Variant(true)}}), false},
            {"16 lists of 16", sdbus::Variant(std::vector<std::vector<std::string>>(16, texts(16))), false},
        };
        int allowed = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto answer = callWithVariant(*proxy, "Take", c.argument);
            if (c.allowed) {
                ++allowed;
                EXPECT_EQ(answer.errorName, "");
            } else {
                const std::string message = "Invalid argument: over 1024 bytes in one text or over 256 values";
                EXPECT_EQ(answer.errorName, ScriptingConnection::argumentsWrongErrorName());
                EXPECT_EQ(answer.values, (platform::xpc::XPCObject::Array{platform::xpc::XPCObject::string(message),
                                                                          platform::xpc::XPCObject::int64(6)}));
            }
            EXPECT_EQ(ran, allowed);
        }
    }
    EXPECT_TRUE(bus.stop());
}

} // namespace
} // namespace WexloHelper
