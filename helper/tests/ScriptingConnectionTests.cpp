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
#include <map>

using namespace std::chrono_literals;

namespace WexloHelper {
namespace {

// Calls method with one variant argument, as a script would.
WexTesting::PlainAnswer callWithVariant(sdbus::IProxy& proxy, const std::string& method, const sdbus::Variant& argument) {
    return WexTesting::callPlainMethod(proxy, ScriptingConnection::interfaceName(), method,
                                       [&](sdbus::MethodCall& message) { message << argument; });
}

TEST(ScriptingConnection, CallsPassTheGateBeforeTheyAreDecoded) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    std::atomic<bool> scriptingEnabled{false};
    const auto delegate =
        std::make_shared<WexloScriptingAccessDelegate>([&scriptingEnabled] { return scriptingEnabled.load(); });
    ScriptingAccessGate gate;
    gate.setDelegate(delegate);
    std::atomic<int> ran{0};
    {
        ScriptingConnection scripting(gate, platform::dispatch::DispatchQueue("ScriptingConnectionTests"));
        scripting.addMethod({.name = "Take", .arguments = "v", .results = ""},
                            [&ran](const platform::xpc::PlainCall&, platform::xpc::XPCObject::Array, auto reply) {
                                ++ran;
                                reply();
                            });
        scripting.start();
        auto proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), ScriptingConnection::busName(),
                                        ScriptingConnection::objectPath());

        // A dictionary keyed by numbers is no argument a plain interface
        // reads: refused calls never get as far as finding that out.
        const sdbus::Variant undecodable(std::map<std::int32_t, std::string>{{1, "one"}});
        const auto refused = callWithVariant(*proxy, "Take", undecodable);
        EXPECT_EQ(refused.errorName, ScriptingConnection::notAuthorizedErrorName());
        EXPECT_EQ(refused.errorMessage,
                  "Wexlo scripting is disabled. Enable it at Wexlo Settings → General → Security → Enable DovezScript "
                  "for automation.");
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
        proxy.reset();
    }
    EXPECT_TRUE(bus.stop());
}

} // namespace
} // namespace WexloHelper
