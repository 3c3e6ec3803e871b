// What refresh planning relies on: folding companion requests together, and
// this computer's power state.

#include "mobile-device-client/Power/HostPowerState.hpp"
#include "mobile-device-client/Refresh/CompanionRequest.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace WexIMDClient {
namespace {

using Trigger = CompanionTrigger;

MobileDevice parent(std::string name) {
    return MobileDevice{.id = "PARENT", .name = std::move(name), .deviceClass = WexFoundation::MobileDeviceClass::iPhone()};
}

CompanionRequest request(std::set<std::string> companions, Trigger trigger, bool full = false, bool bypass = false,
                         std::string parentName = "Phone") {
    return {parent(std::move(parentName)), std::move(companions), full, bypass, trigger};
}

TEST(CompanionRequest, MergingFoldsTheNewerRequestIn) {
    const struct {
        const char* name;
        CompanionRequest waiting;
        CompanionRequest newer;
        std::set<std::string> companions;
        Trigger trigger;
    } cases[] = {
        {"both sets", request({"B"}, Trigger::scheduled), request({"A"}, Trigger::scheduled), {"A", "B"}, Trigger::scheduled},
        {"waiting asks for all", request({}, Trigger::scheduled), request({"A"}, Trigger::scheduled), {}, Trigger::scheduled},
        {"newer asks for all", request({"A"}, Trigger::scheduled), request({}, Trigger::scheduled), {}, Trigger::scheduled},
        {"user request outranks", request({"A"}, Trigger::userInitiated), request({"A"}, Trigger::scheduled), {"A"},
         Trigger::userInitiated},
        {"targeted outranks a full refresh", request({"A"}, Trigger::fullRefresh), request({"A"}, Trigger::targeted),
         {"A"}, Trigger::targeted},
        {"targeted does not outrank the user", request({"A"}, Trigger::userInitiated),
         request({"A"}, Trigger::targeted), {"A"}, Trigger::userInitiated},
        {"equal priorities keep the waiting one", request({"A"}, Trigger::fullRefresh),
         request({"A"}, Trigger::fullRefresh), {"A"}, Trigger::fullRefresh},
    };
    for (const auto& c : cases) {
        const auto merged = c.waiting.merged(c.newer);
        EXPECT_EQ(merged.companionIdentifiers, c.companions) << c.name;
        EXPECT_EQ(merged.trigger, c.trigger) << c.name;
    }
}

TEST(CompanionRequest, FlagsAreEitherRequestsAndTheParentIsTheNewerOne) {
    const auto waiting = request({"A"}, Trigger::scheduled, true, false, "Old name");
    const auto newer = request({"B"}, Trigger::scheduled, false, true, "New name");
    const auto merged = waiting.merged(newer);
    EXPECT_TRUE(merged.forceFullRead);
    EXPECT_TRUE(merged.bypassRefreshInterval);
    EXPECT_EQ(merged.parent, newer.parent);
    EXPECT_EQ(waiting.companionIdentifiers, std::set<std::string>{"A"}); // inputs unchanged
    EXPECT_FALSE(request({}, Trigger::scheduled).merged(request({}, Trigger::scheduled)).forceFullRead);
}

TEST(CompanionRequest, TriggersByExactRawValue) {
    EXPECT_EQ(WexFoundation::fromRawValue<Trigger>("userInitiated"), Trigger::userInitiated);
    EXPECT_EQ(WexFoundation::fromRawValue<Trigger>("UserInitiated"), std::nullopt);
    EXPECT_EQ(WexFoundation::fromRawValue<Trigger>(""), std::nullopt);
    EXPECT_EQ(WexFoundation::rawValue(Trigger::fullRefresh), "fullRefresh");
    EXPECT_EQ(std::hash<Trigger>{}(Trigger::targeted), std::hash<std::string_view>{}("targeted"));
}

// The kernel's supplies alone (no bus): the bus side is covered by
// platform/power's tests against dbusmock.
TEST(HostPowerState, WallPowerNeedsACAndNoLowPowerMode) {
    WexTesting::TemporaryFolder root;
    const platform::power::HostPower power({.powerSupplyRoot = root.path(), .useSystemBus = false});
    EXPECT_EQ(hostPowerState(power), (HostPowerState{false, false})); // nothing to read
    std::filesystem::create_directories(root.path() / "AC");
    std::ofstream(root.path() / "AC" / "type") << "Mains\n";
    std::ofstream(root.path() / "AC" / "online") << "0\n";
    EXPECT_EQ(hostPowerState(power), (HostPowerState{false, false}));
    std::ofstream(root.path() / "AC" / "online") << "1\n";
    EXPECT_EQ(hostPowerState(power), (HostPowerState{true, false}));
    EXPECT_TRUE(hostPowerState(power).isOnWallPower());
    EXPECT_FALSE((HostPowerState{true, true}).isOnWallPower());
    EXPECT_FALSE((HostPowerState{false, true}).isOnWallPower());
}

} // namespace
} // namespace WexIMDClient

namespace WexIMDClient {
namespace {

// UPower and power-profiles-daemon played by dbusmock on a system bus of the
// test's own.
TEST(HostPowerState, ACPowerWithPowerSaverIsNotWallPower) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), folder.path().string(), WexTesting::BusKind::system);
    const platform::power::HostPower power({.powerSupplyRoot = folder.path() / "none"});
    {
        WexTesting::DBusMock upower("upower", R"({"OnBattery": false})", WexTesting::BusKind::system);
        WexTesting::DBusMock profiles("power_profiles_daemon", R"({"ActiveProfile": "power-saver"})",
                                      WexTesting::BusKind::system);
        ASSERT_TRUE(WexTesting::waitUntil([&] { return hostPowerState(power) == HostPowerState{true, true}; }));
        EXPECT_FALSE(hostPowerState(power).isOnWallPower());
    }
    {
        WexTesting::DBusMock upower("upower", R"({"OnBattery": true})", WexTesting::BusKind::system);
        ASSERT_TRUE(WexTesting::waitUntil([&] { return hostPowerState(power).onACPower == false &&
                                                      power.providingPowerSource().has_value(); }));
        EXPECT_EQ(hostPowerState(power), (HostPowerState{false, false}));
    }
    EXPECT_TRUE(bus.stop());
}

} // namespace
} // namespace WexIMDClient
