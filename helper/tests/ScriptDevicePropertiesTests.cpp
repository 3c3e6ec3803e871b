// The device object's properties read live first, and the pinned and
// favourite settings with their refusals.

#include "helper/tests/ScriptingFixture.hpp"

#include "helper/Scripting/ScriptCodes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace WexloHelper {
namespace {

using namespace Testing;
using WexFoundation::DeviceKind;
using WexFoundation::ListeningMode;
using platform::xpc::XPCObject;

// Checks what scripts read from a device object, and how the pinned and favourite settings change
// the registry or refuse. The fixture remembers two devices and makes one of them live under
// another identifier but the same address, so a test can tell registry data from feed data. Each
// test builds its own fixture, alters the shared facts or registry, then finds an object by
// display name and reads or sets it. Facts must be set before the read that depends on them.
struct PropertiesFixture : ScriptingFixture {
    PropertiesFixture() {
        remember("reg-away", "Away Set", address(1));
        remember("reg-live", "Live Set", address(2));
        live = device("feed-live", "Live Set", address(2));
        // The facts hold no supported modes for this device yet, so the listening-mode test starts
        // from a null answer although the device has a mode.
        live.currentListeningMode = ListeningMode::transparency;
        makeLive(live);
        // Only Live Set can be pinned, while both devices can be the favourite; the refusal for
        // pinning Away Set rests on this difference.
        facts->pinnableIDs = {"reg-live"};
        facts->favoriteIDs = {"reg-live", "reg-away"};
    }
    // Builds the list anew at each call and returns the first exact match, so display names must
    // stay unique in this fixture. Passing false keeps remembered devices that are not live,
    // without which Away Set would not be found.
    ScriptDevice object(const std::string& name) {
        for (auto& made : resolver.scriptDevices(false))
            if (resolver.displayName(made.snapshot()) == name) return made;
        throw std::runtime_error("no device " + name);
    }
    // Dereferences the optional unchecked, so the property must be one that has an answer. A test
    // for an unknown name has to call properties.value itself.
    XPCObject read(const std::string& name, const char* property) { return *properties.value(object(name), property); }
    // The answer handler drops its answer; tests read the outcome from scriptError() instead.
    ScriptCommandContext command() { return ScriptCommandContext({}, {}, [](ScriptCommandAnswer) {}); }

    WexFoundation::Device live;
};

TEST(ScriptDeviceProperties, DescribeRememberedAndLiveDevices) {
    PropertiesFixture fixture;
    EXPECT_EQ(fixture.read("Away Set", "id"), XPCObject::string("reg-away"));
    EXPECT_EQ(fixture.read("Away Set", "nearby"), XPCObject::boolean(false));
    EXPECT_EQ(fixture.read("Away Set", "connected"), XPCObject::boolean(false));
    EXPECT_EQ(fixture.read("Away Set", "address"), XPCObject::string("00:11:22:33:44:01"));
    // A device that is not live still answers with the codes for unknown and idle, not with null.
    EXPECT_EQ(fixture.read("Away Set", "distance"), XPCObject::uint64(ScriptCodes::distanceUnknown));
    EXPECT_EQ(fixture.read("Away Set", "audioState"), XPCObject::uint64(ScriptCodes::audioIdle));
    EXPECT_EQ(fixture.read("Away Set", "kind"), XPCObject::uint64(ScriptCodes::kindHeadset));
    // The feed's identifier differs from the registry's: scripts see the registry's.
    EXPECT_EQ(fixture.read("Live Set", "id"), XPCObject::string("reg-live"));
    EXPECT_EQ(fixture.read("Live Set", "objectSpecifier"), XPCObject::string("reg-live"));
    EXPECT_EQ(fixture.read("Live Set", "nearby"), XPCObject::boolean(true));
    EXPECT_EQ(fixture.properties.value(fixture.object("Live Set"), "colour"), std::nullopt);
    // Reports by name any listed property that value() leaves without an answer. A known property
    // without a value gives an XPC null, which still passes here.
    for (const auto& name : ScriptDeviceProperties::names())
        EXPECT_TRUE(fixture.properties.value(fixture.object("Live Set"), name)) << name;
}

TEST(ScriptDeviceProperties, ListeningModeNeedsModesAndPrefersTheClassicRecord) {
    PropertiesFixture fixture;
    // Without modes, the device's own mode is no answer.
    EXPECT_EQ(fixture.read("Live Set", "listeningMode"), XPCObject::null());
    // The modes are keyed by the feed's identifier, not by the reg-live that scripts see.
    fixture.facts->listeningModes["feed-live"] = {ListeningMode::normal, ListeningMode::transparency};
    EXPECT_EQ(fixture.read("Live Set", "listeningMode"), XPCObject::uint64(ScriptCodes::listeningTransparency));
    EXPECT_EQ(fixture.read("Live Set", "supportedListeningModes"),
              XPCObject::array({XPCObject::uint64(ScriptCodes::listeningNormal),
                                XPCObject::uint64(ScriptCodes::listeningTransparency)}));
    // This record is keyed by address. The device itself still says transparency, so the answer
    // normal can only come from here.
    fixture.facts->classicStates[address(2)] = {.isConnected = true, .listeningMode = ListeningMode::normal};
    EXPECT_EQ(fixture.read("Live Set", "listeningMode"), XPCObject::uint64(ScriptCodes::listeningNormal));
}

TEST(ScriptDeviceProperties, RoutesMatchByAddress) {
    PropertiesFixture fixture;
    EXPECT_EQ(fixture.read("Live Set", "outputRoute"), XPCObject::boolean(false));
    fixture.facts->outputRoute = ScriptAudioRoute{std::nullopt, true};
    EXPECT_EQ(fixture.read("Live Set", "outputRoute"), XPCObject::boolean(false));
    // Address 2 is Live Set's and address 1 is Away Set's. The input route matches Away Set
    // although it is not live.
    fixture.facts->outputRoute = ScriptAudioRoute{address(2), true};
    fixture.facts->inputRoute = ScriptAudioRoute{address(1), false};
    EXPECT_EQ(fixture.read("Live Set", "outputRoute"), XPCObject::boolean(true));
    EXPECT_EQ(fixture.read("Live Set", "inputRoute"), XPCObject::boolean(false));
    EXPECT_EQ(fixture.read("Away Set", "inputRoute"), XPCObject::boolean(true));
}

TEST(ScriptDeviceProperties, FavouriteReadsByIdentifierOrAddressForHeadsetsOnly) {
    PropertiesFixture fixture;
    // Index 1 depends on the order of the remember calls in the fixture's constructor.
    fixture.registry->favorite = fixture.registry->descriptions[1]; // reg-live
    EXPECT_TRUE(fixture.properties.isFavorite(fixture.live)); // by its address
    // Address 9 belongs to no record, so only the identifier can match.
    auto byID = device("reg-live", "Other", address(9));
    EXPECT_TRUE(fixture.properties.isFavorite(byID));
    byID.kind = DeviceKind::mobile;
    EXPECT_FALSE(fixture.properties.isFavorite(byID));
    EXPECT_FALSE(fixture.properties.isFavorite(device("x", "X", {})));
}

TEST(ScriptDeviceProperties, SettingsRefuseWithErrorNineAndChangeNothing) {
    PropertiesFixture fixture;
    // A favourite is set beforehand so that a refused call that replaced or cleared it would show
    // below.
    fixture.registry->favorite = fixture.registry->descriptions[1];
    // Built directly, because object() finds listed devices only.
    const auto unknown = ScriptDevice(device("stranger", "Stranger", address(7)), fixture.feed);
    struct Case {
        const char* name;
        ScriptDevice object;
        bool pin;
        bool value;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"pin unknown", unknown, true, true, "Only devices known to Wexlo can be pinned."},
        {"favourite unknown", unknown, false, true, "Only devices known to Wexlo can be marked as favorite."},
        {"pin unsupported", fixture.object("Away Set"), true, true, "This device cannot be pinned."},
        {"unfavourite a device that is not the favourite", fixture.object("Away Set"), false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh command for each case keeps one case's error out of the next.
        auto command = fixture.command();
        if (c.pin) {
            fixture.properties.setPinned(c.object, c.value, command);
        } else {
            fixture.properties.setFavorite(c.object, c.value, command);
        }
        EXPECT_EQ(command.scriptError(), c.error ? std::optional(ScriptError{9, *c.error}) : std::nullopt);
        EXPECT_TRUE(fixture.registry->pinnedIdentifiers.empty());
        EXPECT_EQ(fixture.registry->favorite->id, "reg-live");
    }
}

TEST(ScriptDeviceProperties, SettingsApplyToTheRegistry) {
    PropertiesFixture fixture;
    auto command = fixture.command();
    const auto live = fixture.object("Live Set");
    fixture.properties.setPinned(live, true, command);
    // The pin is stored under the feed's identifier, although the facts name the device pinnable
    // as reg-live.
    EXPECT_EQ(fixture.registry->pinnedIdentifiers, std::set<std::string>{"feed-live"});
    EXPECT_EQ(fixture.read("Live Set", "pinned"), XPCObject::boolean(true));
    fixture.properties.setFavorite(fixture.object("Away Set"), true, command);
    EXPECT_EQ(fixture.registry->favorite->id, "reg-away");
    fixture.properties.setFavorite(fixture.object("Away Set"), false, command);
    EXPECT_EQ(fixture.registry->favorite, std::nullopt);
    // One command served all three settings, so this covers each of them.
    EXPECT_EQ(command.scriptError(), std::nullopt);
}

} // namespace
} // namespace WexloHelper
