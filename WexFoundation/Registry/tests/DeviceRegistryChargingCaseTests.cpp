// The persistent registry's links between headsets and their smart charging
// cases: both maps, what a repeated registration writes, and older links that
// stay.

#include "DeviceRegistryFixture.hpp"

#include "WexFoundation/Device/Device.hpp"

#include <algorithm>

using namespace WexFoundation;
using namespace WexFoundation::RegistryTesting;

namespace {

const UUID kCaseLinkHeadset = *UUID::fromString("AAAAAAAA-0000-4000-8000-000000000001");
const UUID kCaseLinkOtherHeadset = *UUID::fromString("BBBBBBBB-0000-4000-8000-000000000002");
const UUID kCaseLinkCaseA = *UUID::fromString("CCCCCCCC-0000-4000-8000-00000000000A");
const UUID kCaseLinkCaseB = *UUID::fromString("DDDDDDDD-0000-4000-8000-00000000000B");

long caseLinkLogCount(const std::vector<std::string>& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

} // namespace

class DeviceRegistryChargingCases : public RegistryTest {};

TEST_F(DeviceRegistryChargingCases, RegisteringLinksBothWaysOnceAndNamesTheShortIDs) {
    const auto registry = makeRegistry();
    int writes = 0;
    const auto first = registry->knownChargingCaseIDByDeviceIDProperty()->observeChanges([&](const auto&) { ++writes; });
    const auto second = registry->deviceIDByKnownChargingCaseIDProperty()->observeChanges([&](const auto&) { ++writes; });

    registry->registerChargingCase(kCaseLinkCaseA, kCaseLinkHeadset);
    registry->registerChargingCase(kCaseLinkCaseA, kCaseLinkHeadset);

    EXPECT_EQ(registry->knownChargingCaseIDByDeviceID(), (std::map<UUID, UUID>{{kCaseLinkHeadset, kCaseLinkCaseA}}));
    EXPECT_EQ(registry->deviceIDByKnownChargingCaseID(), (std::map<UUID, UUID>{{kCaseLinkCaseA, kCaseLinkHeadset}}));
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(caseLinkLogCount(log.lines(), "🐚 Registering charging case CCCCCCCC for AAAAAAAA"), 1);
    // The links survive a new registry over the same suite.
    EXPECT_EQ(makeRegistry()->deviceIDByKnownChargingCaseID(), registry->deviceIDByKnownChargingCaseID());
}

TEST_F(DeviceRegistryChargingCases, OlderLinksStayInTheOtherMap) {
    const auto registry = makeRegistry();
    registry->registerChargingCase(kCaseLinkCaseA, kCaseLinkHeadset);
    // The headset gets case B: case A still points at the headset.
    registry->registerChargingCase(kCaseLinkCaseB, kCaseLinkHeadset);
    EXPECT_EQ(registry->knownChargingCaseIDByDeviceID(), (std::map<UUID, UUID>{{kCaseLinkHeadset, kCaseLinkCaseB}}));
    EXPECT_EQ(registry->deviceIDByKnownChargingCaseID(),
              (std::map<UUID, UUID>{{kCaseLinkCaseA, kCaseLinkHeadset}, {kCaseLinkCaseB, kCaseLinkHeadset}}));
    // Case A moves to another headset: the first headset still maps to B.
    registry->registerChargingCase(kCaseLinkCaseA, kCaseLinkOtherHeadset);
    EXPECT_EQ(registry->knownChargingCaseIDByDeviceID(),
              (std::map<UUID, UUID>{{kCaseLinkHeadset, kCaseLinkCaseB}, {kCaseLinkOtherHeadset, kCaseLinkCaseA}}));
    EXPECT_EQ(registry->deviceIDByKnownChargingCaseID().at(kCaseLinkCaseA), kCaseLinkOtherHeadset);

    // A registered case's record counts as a standalone charging case.
    Device caseDevice;
    caseDevice.id = kCaseLinkCaseB.uuidString();
    EXPECT_TRUE(registry->isStandaloneSmartChargingCase(caseDevice, *catalogue));
    caseDevice.id = kCaseLinkHeadset.uuidString();
    EXPECT_FALSE(registry->isStandaloneSmartChargingCase(caseDevice, *catalogue));
}
