// The device methods of the scripting connection, called over a private
// session bus as a script calls them: reads, settings and their errors.

#include "helper/tests/ScriptingServer.hpp"

#include "helper/Scripting/ScriptCodes.hpp"

#include "testing/PlainMethodCall.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <string>
#include <thread>

namespace WexloHelper {
namespace {

using namespace Testing;
using platform::xpc::XPCObject;
using WexTesting::PlainAnswer;

// The server and its proxy live in an inner block, so both have left the bus before bus.stop() is
// asked for its result at the end.
TEST(ScriptingDeviceCommands, ReadAndSetDevicePropertiesOverTheBus) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    ScriptingFixture fixture;
    // Away Set is only remembered, while Live Set is both remembered and live, under two
    // identifiers that share one address. The reads and settings below can therefore tell which of
    // the two identifiers is used where.
    fixture.remember("reg-away", "Away Set", address(1));
    fixture.remember("reg-live", "Live Set", address(2));
    fixture.makeLive(device("feed-live", "Live Set", address(2)));
    // The facts compare this set with the identifier of the registry's description, so it must
    // hold reg-live; feed-live would leave Live Set unpinnable.
    fixture.facts->pinnableIDs = {"reg-live"};
    {
        ScriptingServer server(fixture, [] { return true; });
        auto proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), ScriptingConnection::busName(),
                                        ScriptingConnection::objectPath());
        const auto read = [&](const std::string& device, const std::string& property) {
            return WexTesting::callPlainMethod(*proxy, ScriptingConnection::interfaceName(), "DeviceProperty",
                                               [&](sdbus::MethodCall& call) { call << device << property; });
        };
        // The value travels as a variant, so the same call can carry a boolean or a string and the
        // type check is left to the command.
        const auto set = [&](const std::string& device, const std::string& property, const sdbus::Variant& value) {
            return WexTesting::callPlainMethod(*proxy, ScriptingConnection::interfaceName(), "SetDeviceProperty",
                                               [&](sdbus::MethodCall& call) { call << device << property << value; });
        };
        // A refusal carries its text twice, as the bus error's message and as the first value,
        // followed by the number as a signed 64-bit integer.
        const auto error = [](const std::string& name, const std::string& text, std::int64_t number) {
            return PlainAnswer{name, text, {XPCObject::string(text), XPCObject::int64(number)}};
        };
        const auto answerIs = [](const PlainAnswer& answer, const PlainAnswer& expected) {
            EXPECT_EQ(answer.errorName, expected.errorName);
            EXPECT_EQ(answer.errorMessage, expected.errorMessage);
            EXPECT_EQ(answer.values, expected.values);
        };
        const auto& wrong = ScriptingDeviceCommands::argumentsWrongErrorName();

        // "live" is neither the full name nor an identifier of the device, yet it has to find Live
        // Set.
        answerIs(read("live", "kind"), {"", "", {XPCObject::uint64(ScriptCodes::kindHeadset)}});
        // The answer is the registry's identifier, although the same device stands in the feed as
        // feed-live.
        answerIs(read("reg-live", "id"), {"", "", {XPCObject::string("reg-live")}});
        // address(1) written out finds Away Set, which is in the registry but not in the feed,
        // hence not nearby.
        answerIs(read("00:11:22:33:44:01", "nearby"), {"", "", {XPCObject::boolean(false)}});
        // The facts hold no listening modes here, which reads as one empty array and not as an
        // error.
        answerIs(read("Live Set", "listeningMode"), {"", "", {XPCObject::array()}});
        // An unknown device, an empty device and an unknown property share one error name and
        // number 6; only the text tells them apart.
        answerIs(read("Kitchen", "id"), error(wrong, "Couldn't find a device matching \"Kitchen\".", 6));
        answerIs(read("", "id"), error(wrong, "A device must be specified.", 6));
        answerIs(read("Live Set", "colour"), error(wrong, "Invalid argument: colour", 6));

        answerIs(set("Live Set", "pinned", sdbus::Variant(true)), {});
        // The permission was looked up under reg-live, but the pin is stored under the live
        // identifier.
        EXPECT_EQ(fixture.registry->pinnedIdentifiers, std::set<std::string>{"feed-live"});
        answerIs(set("Away Set", "pinned", sdbus::Variant(true)),
                 error(ScriptingDeviceCommands::operationNotSupportedErrorName(), "This device cannot be pinned.", 9));
        // The string is refused, not converted: taken as false it would remove the pin, and the
        // last check of the set would fail.
        answerIs(set("Live Set", "pinned", sdbus::Variant(std::string("false"))),
                 error(wrong, "Invalid argument: pinned", 6));
        answerIs(set("Live Set", "name", sdbus::Variant(true)), error(wrong, "Invalid argument: name", 6));
        EXPECT_EQ(fixture.registry->pinnedIdentifiers, std::set<std::string>{"feed-live"});
        proxy.reset();
    }
    EXPECT_TRUE(bus.stop());
}

// A name of a megabyte is refused as it arrives, without being resolved or
// echoed; a caller behind it is answered all the same, and a long name
// within the bound is cut where it is echoed.
TEST(ScriptingDeviceCommands, AnOversizedNameIsRefusedWhileAnotherCallerIsAnswered) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    ScriptingFixture fixture;
    fixture.remember("reg-live", "Live Set", address(2));
    fixture.makeLive(device("feed-live", "Live Set", address(2)));
    {
        ScriptingServer server(fixture, [] { return true; });
        const auto read = [&](const std::string& device, const std::string& property) {
            // A connection per caller, as two scripts have.
            auto proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), ScriptingConnection::busName(),
                                            ScriptingConnection::objectPath());
            return WexTesting::callPlainMethod(*proxy, ScriptingConnection::interfaceName(), "DeviceProperty",
                                               [&](sdbus::MethodCall& call) { call << device << property; });
        };
        const std::string huge(1 << 20, 'x');
        PlainAnswer hugeName;
        PlainAnswer hugeProperty;
        // Both answers are written on this thread and read only after the join, so they need no
        // lock. The two threads share the read lambda but no connection, because each call of it
        // makes its own.
        std::thread flood([&] {
            hugeName = read(huge, "id");
            hugeProperty = read("live", huge);
        });
        EXPECT_EQ(read("live", "kind").values, XPCObject::Array{XPCObject::uint64(ScriptCodes::kindHeadset)});
        flood.join();
        for (const auto* answer : {&hugeName, &hugeProperty}) {
            EXPECT_EQ(answer->errorName, ScriptingDeviceCommands::argumentsWrongErrorName());
            EXPECT_EQ(answer->errorMessage, "Invalid argument: over 1024 bytes in one text or over 256 values");
        }

        // 1000 bytes are within the bound of 1024, so this name reaches the lookup and gets the
        // ordinary not-found answer, with only its first 64 characters echoed.
        const auto unknown = read(std::string(1000, 'y'), "id");
        EXPECT_EQ(unknown.errorMessage, "Couldn't find a device matching \"" + std::string(64, 'y') + "…\".");
        // In UTF-8 the é takes two bytes, so 63 + 2 = 65 would pass the limit of 64. The cut
        // therefore falls after the 63rd byte and not inside the character.
        const auto wrongProperty = read("live", std::string(63, 'z') + "é" + "zz");
        EXPECT_EQ(wrongProperty.errorMessage, "Invalid argument: " + std::string(63, 'z') + "…")
            << "cut before a character that would not fit whole";
    }
    EXPECT_TRUE(bus.stop());
}

} // namespace
} // namespace WexloHelper
