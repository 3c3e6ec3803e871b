// Device resolution and the two device lists over a scripted live feed and
// an in-memory registry.

#include "helper/tests/ScriptingFixture.hpp"

#include "helper/Scripting/ScriptingBridgeError.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace WexloHelper {
namespace {

using namespace Testing;
using Kind = ScriptingBridgeError::Kind;

// Remembered: Travel Set (not live), Travel Set Pro (live under another
// identifier), Café Speaker (not live), Ignored Buds (ignored, live).
// Live only: Desk Phone and two devices both named Twin.
struct ResolverFixture : ScriptingFixture {
    // Equal address numbers join a record to its live device: 2 joins reg-pro to live-pro, and 4
    // joins reg-ignored to live-ignored. The second twin's identifier sorts before the first's, so
    // a sorted list cannot be mistaken for the order of these calls.
    ResolverFixture() {
        remember("reg-travel", "Travel Set", address(1));
        remember("reg-pro", "Travel Set Pro", address(2));
        remember("reg-cafe", "Café Speaker", address(3));
        remember("reg-ignored", "Ignored Buds", address(4));
        // The list holds the registry's identifier, and the live device has another one, so it can
        // still be found and listed.
        registry->ignoredIdentifiers = {"reg-ignored"};
        makeLive(device("live-pro", "Travel Set Pro", address(2)));
        makeLive(device("live-ignored", "Ignored Buds", address(4)));
        makeLive(device("live-phone", "Desk Phone", address(5), WexFoundation::DeviceKind::mobile));
        makeLive(device("b-twin", "Twin", address(6)));
        makeLive(device("a-twin", "Twin", address(7)));
    }
};

// Reads the snapshot and not the current device, so the result shows what the resolver put into
// each object when it made the list.
std::vector<std::string> ids(const std::vector<ScriptDevice>& devices) {
    std::vector<std::string> result;
    for (const auto& device : devices) result.push_back(device.snapshot().id);
    return result;
}

// A full name wins over a partial one: "travel set" gives reg-travel although Travel Set Pro
// contains it too, while "Travel" is only a part of both and is ambiguous. Case and accents do not
// count. A remembered device that is live resolves to its live identifier, even when asked for as
// reg-pro.
TEST(ScriptDeviceResolver, ResolvesNamesAsTheSearchOrderSays) {
    ResolverFixture fixture;
    struct Case {
        ScriptValue argument;
        // Each case sets either the identifier or the error kind, and leaves the other empty.
        std::optional<std::string> id;
        std::optional<Kind> error;
        std::string description;
    };
    const Case cases[] = {
        {ScriptValue::text("travel set"), "reg-travel", {}, {}},
        {ScriptValue::text("Travel"), {}, Kind::ambiguousDeviceName, "More than one device matches \"Travel\"."},
        {ScriptValue::text("Pro"), "live-pro", {}, {}},
        {ScriptValue::text("Cafe"), "reg-cafe", {}, {}},
        {ScriptValue::text("CAFÉ speaker"), "reg-cafe", {}, {}},
        {ScriptValue::text("00:11:22:33:44:02"), "live-pro", {}, {}},
        {ScriptValue::text("00-11-22-33-44-02"), "live-pro", {}, {}},
        // Not live: found among the remembered devices by address.
        {ScriptValue::text("00:11:22:33:44:01"), "reg-travel", {}, {}},
        {ScriptValue::text("reg-pro"), "live-pro", {}, {}},
        {ScriptValue::text("live-ignored"), "live-ignored", {}, {}},
        {ScriptValue::text("Ignored"), "live-ignored", {}, {}},
        {ScriptValue::text("Twin"), {}, Kind::ambiguousDeviceName, {}},
        {ScriptValue::text(" Kitchen\n"), {}, Kind::deviceNotFound, "Couldn't find a device matching \"Kitchen\"."},
        {ScriptValue::text(""), {}, Kind::missingDevice, "A device must be specified."},
        {ScriptValue::text(" \t\n"), {}, Kind::missingDevice, "A device must be specified."},
        {ScriptValue(), {}, Kind::missingDevice, "A device must be specified."},
        {ScriptValue::number(42), {}, Kind::invalidArgument, "Invalid argument: 42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.printedDescription());
        try {
            const auto resolved = fixture.resolver.resolveDevice(c.argument);
            // If an error was expected, the case's identifier is empty and this comparison fails;
            // the catch branch fails the same way when an identifier was expected. Neither path
            // needs an explicit failure.
            EXPECT_EQ(std::optional(resolved.id), c.id);
        } catch (const ScriptingBridgeError& error) {
            EXPECT_EQ(std::optional(error.kind()), c.error);
            // The Twin case gives no description, so only its kind is compared.
            if (!c.description.empty()) EXPECT_EQ(error.errorDescription(), c.description);
        }
    }
}

TEST(ScriptDeviceResolver, ListsRememberedAndLiveDevicesByNameThenIdentifier) {
    ResolverFixture fixture;
    EXPECT_EQ(ids(fixture.resolver.scriptDevices(false)),
              (std::vector<std::string>{"reg-cafe", "live-phone", "live-ignored", "reg-travel", "live-pro", "a-twin",
                                        "b-twin"}));
    // Passing true drops reg-cafe and reg-travel, the two remembered devices with no live
    // counterpart.
    EXPECT_EQ(ids(fixture.resolver.scriptDevices(true)),
              (std::vector<std::string>{"live-phone", "live-ignored", "live-pro", "a-twin", "b-twin"}));
    // The ignored record adds no entry of its own; its live device comes with
    // the live devices no record took, after the remembered ones.
    const auto unsorted = fixture.resolver.scriptingDevices();
    // These are plain devices and not script objects, so ids() does not take them.
    std::vector<std::string> unsortedIDs;
    for (const auto& device : unsorted) unsortedIDs.push_back(device.id);
    EXPECT_EQ(unsortedIDs, (std::vector<std::string>{"reg-travel", "live-pro", "reg-cafe", "a-twin", "b-twin",
                                                     "live-ignored", "live-phone"}));
    EXPECT_EQ(unsorted.front().address, address(1));
}

TEST(ScriptDevice, FollowsTheLiveDeviceByIdentifierThenAddress) {
    ResolverFixture fixture;
    // Café Speaker sorts first, so the front of the list is reg-cafe.
    const auto remembered = fixture.resolver.scriptDevices(false).front();
    EXPECT_EQ(remembered.currentDevice().id, "reg-cafe");
    // The new live device shares only address 3 with the object, so it can be found by address
    // alone. The snapshot below keeps the old identifier.
    fixture.makeLive(device("live-cafe", "Café Speaker", address(3)));
    EXPECT_EQ(remembered.currentDevice().id, "live-cafe");
    EXPECT_EQ(remembered.snapshot().id, "reg-cafe");

    // The lookup by address covers live devices only: address 1 is remembered but not live, and
    // gives nothing.
    EXPECT_EQ(fixture.resolver.scriptDevice(address(2))->snapshot().id, "live-pro");
    EXPECT_FALSE(fixture.resolver.scriptDevice(address(1)));
    EXPECT_FALSE(fixture.resolver.scriptDevice(std::nullopt));
    // Goes the other way, from a live device to its record. The registry does not hold the
    // identifier live-pro, so the shared address 2 makes the link.
    EXPECT_EQ(fixture.resolver.registryDescription(*fixture.feed->device("live-pro"))->id, "reg-pro");
}

} // namespace
} // namespace WexloHelper
