// Host state and destinations: the legacy single address, the wake-state
// range, descriptions, and what a provider reports.

#include "WexCore/HostSwap/HostSwapDestination.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexCore/tests/HostSwap/HostSwapTestSupport.hpp"

#include "WexFoundation/Coding/DecodingError.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace WexCore;
using WexFoundation::Coding::fromJSON;
using WexFoundation::Coding::toJSON;
using WexFoundation::DeviceKind;

// The list wins whenever it is present, even when empty; the single address counts only if the
// list is null or missing. The wake state is required and must lie between 0 and 3.
TEST(HostSwapHostState, ReadsTheListOrElseTheLegacyAddressAndWritesOnlyTheList) {
    struct Case {
        const char* json;
        std::optional<HostSwapHostState> expected; // none: decoding fails
    };
    using W = HostSwapHostWakeState;
    // In the second row an empty list beats the address "aa", so no address remains. In the fourth
    // the list is null and "aa" becomes its only entry. The last four fail: 4 and -1 are out of
    // range, one has no wake state, and one has a string where the list belongs, which is an error
    // and not a reason to fall back.
    const Case cases[] = {
        {R"({"wakeState":0,"wakeOnLanAddress":"aa:bb:cc:dd:ee:ff"})", HostSwapHostState{W::sleeping, {"aa:bb:cc:dd:ee:ff"}}},
        {R"({"wakeState":1,"wakeOnLANAddresses":[],"wakeOnLanAddress":"aa"})", HostSwapHostState{W::darkWake, {}}},
        {R"({"wakeState":2,"wakeOnLANAddresses":["b","a"],"wakeOnLanAddress":"c"})", HostSwapHostState{W::userWake, {"b", "a"}}},
        {R"({"wakeState":2,"wakeOnLANAddresses":null,"wakeOnLanAddress":"aa"})", HostSwapHostState{W::userWake, {"aa"}}},
        {R"({"wakeState":3,"wakeOnLANAddresses":null,"wakeOnLanAddress":null})", HostSwapHostState{W::unknown, {}}},
        {R"({"wakeState":3})", HostSwapHostState{W::unknown, {}}},
        {R"({"wakeState":4,"wakeOnLANAddresses":[]})", std::nullopt},
        {R"({"wakeState":-1,"wakeOnLANAddresses":[]})", std::nullopt},
        {R"({"wakeOnLANAddresses":[]})", std::nullopt},
        {R"({"wakeState":2,"wakeOnLANAddresses":"aa"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (!c.expected) {
            EXPECT_THROW((void)fromJSON<HostSwapHostState>(std::string(c.json)), WexFoundation::Coding::DecodingError);
            continue;
        }
        const auto state = fromJSON<HostSwapHostState>(std::string(c.json));
        EXPECT_EQ(state, *c.expected);
        const auto written = toJSON(state);
        // The search is case-sensitive. The old key spells Lan and the list key LAN, so finding
        // one never means finding the other.
        EXPECT_EQ(written.find("wakeOnLanAddress\""), std::string::npos) << written;
        EXPECT_NE(written.find("\"wakeOnLANAddresses\""), std::string::npos) << written;
        HostSwapTestSupport::expectRoundTrips(state);
    }
}

TEST(HostSwapHostState, DescriptionsAndSleepingState) {
    using W = HostSwapHostWakeState;
    struct Case {
        HostSwapHostState state;
        const char* description;
        bool isSleeping;
    };
    // The suffix <WoL> appears as soon as there is one address, whatever its text: "x" is enough.
    // Only the sleeping state counts as sleeping, so darkWake and unknown do not.
    const Case cases[] = {
        {{W::sleeping, {"aa:bb:cc:dd:ee:ff"}}, "Sleeping<WoL>", true},
        {{W::sleeping, {}}, "Sleeping", true},
        {{W::darkWake, {}}, "Dark Wake", false},
        {{W::userWake, {}}, "User Wake", false},
        {{W::unknown, {"x"}}, "Unknown<WoL>", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.description(), c.description);
        const HostSwapDestination destination{HostSwapTestSupport::sampleDevice(DeviceKind::mac, "M-1"), c.state};
        EXPECT_EQ(destination.isSleeping(), c.isSleeping) << c.description;
        // The destination puts its device in front of the state, so the first case reads "M-1
        // (Mac15,3) (Sleeping<WoL>)".
        EXPECT_EQ(destination.description(), std::string("M-1 (Mac15,3) (") + c.description + ")");
    }
}

TEST(HostSwapDestination, RoundTripsAndIgnoresTheDeviceUpdateTime) {
    auto device = HostSwapTestSupport::sampleDevice(DeviceKind::mac, "M-2");
    const HostSwapDestination destination{device, {HostSwapHostWakeState::darkWake, {"aa:bb:cc:dd:ee:ff"}}};
    HostSwapTestSupport::expectRoundTrips(destination);
    EXPECT_EQ(destination.id(), "M-2");

    // Only the update time differs now. The two destinations must still be equal, and equal values
    // must have equal hashes or unordered containers would treat them as two entries.
    device.updatedAt = {WexBase::Date{5000.0}};
    const HostSwapDestination later{device, destination.state};
    EXPECT_EQ(later, destination);
    EXPECT_EQ(std::hash<HostSwapDestination>{}(later), std::hash<HostSwapDestination>{}(destination));

    // The state alone is valid, as addresses may be missing, so the failure comes from the absent
    // device.
    EXPECT_THROW((void)fromJSON<HostSwapDestination>(std::string(R"({"state":{"wakeState":2}})")), WexFoundation::Coding::DecodingError);
}

TEST(HostSwapHostStateProvider, MapsMonitorStatesAndNeverReportsUnknown) {
    // The provider's hook reads this variable by reference, so each pass of the loop changes what
    // the next call sees, without building a new provider.
    std::int64_t monitor = 0;
    LocalHostSwapHostStateProvider provider(
        [] { return HostSwapTestSupport::sampleDevice(DeviceKind::host, "HOST-1"); }, {
        .monitorState = [&] { return monitor; },
        .wakeOnLANAddresses = [] { return std::vector<std::string>{"aa:bb:cc:dd:ee:ff"}; },
    });
    // Only 0 and 1 map to states of their own. The value 3 is unknown in the stored form, but here
    // it becomes userWake, as does -1, so a provider never reports unknown.
    const std::pair<std::int64_t, HostSwapHostWakeState> cases[] = {
        {0, HostSwapHostWakeState::sleeping}, {1, HostSwapHostWakeState::darkWake},
        {2, HostSwapHostWakeState::userWake}, {3, HostSwapHostWakeState::userWake}, {-1, HostSwapHostWakeState::userWake},
    };
    for (const auto& [state, expected] : cases) {
        monitor = state;
        EXPECT_EQ(provider.currentWakeState(), expected) << state;
    }
    EXPECT_EQ(provider.currentHostDeviceID(), "HOST-1");
    EXPECT_EQ(provider.currentWakeOnLANAddresses(), std::vector<std::string>{"aa:bb:cc:dd:ee:ff"});
    // Without any hooks the provider also answers userWake.
    EXPECT_EQ(LocalHostSwapHostStateProvider([] { return WexFoundation::Device{}; }).currentWakeState(),
              HostSwapHostWakeState::userWake);
}
