// The Batteries widget's data: which devices of the tree become rows and
// how limiting keeps rows, plain devices before whole groups.

#include "WexUI/Widgets/BatteriesWidgetV2Data.hpp"

#include <gtest/gtest.h>

using WexUI::BatteriesWidgetV2Data;
using WexUI::DeviceGroup;
using WexUI::DeviceListViewModel;

namespace {

// The id also serves as the row's name, so rows with different ids differ in both.
DeviceListViewModel row(std::string id) {
    WexFoundation::Device device;
    device.id = id;
    return DeviceListViewModel(device, std::nullopt, id);
}

} // namespace

// Checks the path from tree to rows: both devices are admitted, the order is kept and the
// percentage setting is passed on.
TEST(BatteriesWidgetV2Data, EveryTreeDeviceBecomesARowUnderTheAllDevicesPredicate) {
    WexUI::DeviceTree tree;
    for (const auto* id : {"A", "B"}) {
        WexFoundation::Device device;
        device.id = id;
        device.name = std::string("Name ") + id;
        tree.devices.push_back({WexCore::DeviceFeedKind::headset, device});
    }
    const BatteriesWidgetV2Data data(tree, WexUI::BatteriesWidgetDevicesPredicate::allDevices(), true);
    ASSERT_EQ(data.devices.size(), 2u);
    // The second row is checked because it shows the order as well: a reversed list would have "A"
    // here.
    EXPECT_EQ(data.devices[1].device().id, "B");
    EXPECT_EQ(data.devices[1].nameWithPart(), "Name B");
    EXPECT_TRUE(data.showPercentage);
    EXPECT_EQ(WexUI::BatteriesWidgetDevicesPredicate::allDevices().localizedDescription(), "All Devices");
}

// Three plain devices and groups of two and one make six rows in all, so the limits can fall
// before, between and after the groups.
TEST(BatteriesWidgetV2Data, LimitingKeepsDevicesFirstThenWholeGroupsThatFit) {
    const BatteriesWidgetV2Data data({row("1"), row("2"), row("3")}, {{"Two", {row("4"), row("5")}}, {"One", {row("6")}}},
                                     "error", true);
    struct Case {
        std::size_t limit;
        std::size_t devices;
        std::vector<std::string> groups;
    };
    // Each case gives the limit, the devices kept and the groups kept. Limit 2 cuts the devices
    // themselves. Limit 4 leaves one row free, yet "One" is not taken because "Two" comes first
    // and does not fit. Limit 5 is filled exactly by 3 + 2, and limit 6 by 3 + 2 + 1. Limit 0 and
    // limit 99 both keep everything.
    const Case cases[] = {{0, 3, {"Two", "One"}}, {2, 2, {}}, {4, 3, {}}, {5, 3, {"Two"}}, {6, 3, {"Two", "One"}}, {99, 3, {"Two", "One"}}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.limit);
        const auto limited = data.limitingDeviceCount(test.limit);
        EXPECT_EQ(limited.devices.size(), test.devices);
        std::vector<std::string> names;
        for (const auto& group : limited.deviceGroups) names.push_back(group.name);
        EXPECT_EQ(names, test.groups);
        EXPECT_EQ(limited.errorMessage, "error");
        EXPECT_TRUE(limited.showPercentage);
    }
}

TEST(BatteriesWidgetDevicesPredicate, IncludesByKindOrByAnyIdentifierOfAChosenDevice) {
    using Predicate = WexUI::BatteriesWidgetDevicesPredicate;
    using WexFoundation::DeviceKind;
    // The older identifier "A-old" differs from the id, so a match on it can come only from the
    // identifiers.
    const WexUI::BatteriesWidgetDevice chosen("A", DeviceKind::headset, {"A", "A-old"}, WexUI::DeviceAssetSelector::fromData(std::nullopt),
                                              "Buds");
    const auto device = [](std::string id, DeviceKind kind) {
        WexFoundation::Device made;
        made.id = std::move(id);
        made.kind = kind;
        return made;
    };
    struct Case {
        const char* name;
        Predicate predicate;
        WexFoundation::Device device;
        bool included;
    };
    // An empty set of kinds includes nothing; it does not mean every device. The "chosen by id"
    // case uses a mac although the chosen device is a headset, which shows that the kind plays no
    // part in matching hand-picked devices.
    const Case cases[] = {
        {"all devices", Predicate::allDevices(), device("Z", DeviceKind::mac), true},
        {"kind listed", Predicate::deviceKinds({DeviceKind::mac, DeviceKind::headset}), device("Z", DeviceKind::mac), true},
        {"kind not listed", Predicate::deviceKinds({DeviceKind::headset}), device("Z", DeviceKind::mac), false},
        {"no kinds", Predicate::deviceKinds({}), device("Z", DeviceKind::mac), false},
        {"chosen by id", Predicate::specificDevices({chosen}), device("A", DeviceKind::mac), true},
        {"chosen by an older identifier", Predicate::specificDevices({chosen}), device("A-old", DeviceKind::headset), true},
        {"not chosen", Predicate::specificDevices({chosen}), device("B", DeviceKind::headset), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.predicate.includes(c.device), c.included) << c.name;

    // Sets: duplicates collapse and the order does not count.
    const WexUI::BatteriesWidgetDevice other("B", DeviceKind::mac, {"B"}, WexUI::DeviceAssetSelector::fromData(std::nullopt), "Mac");
    const auto twice = Predicate::specificDevices({chosen, other, chosen});
    EXPECT_EQ(std::get<Predicate::SpecificDevices>(twice.value()).devices.size(), 2u);
    // Built in the opposite order and without the duplicate, so this holds only if both the
    // collapse and the order-free comparison work.
    EXPECT_EQ(twice, Predicate::specificDevices({other, chosen}));
    EXPECT_NE(twice, Predicate::specificDevices({other}));
    // The order is ignored for equality but kept for display: "Buds" was given first.
    EXPECT_EQ(twice.localizedDescription(), "Buds, Mac");
}
