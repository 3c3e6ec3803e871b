// The helper's coordinator puts each paired live device into the device
// registry of the stores it is given when it is found, and refreshes its record when
// the record's identity changes, before the device's change reaches the
// statistics and the battery alerts (which count registered devices only);
// an unpaired device, or another computer's shown by Host Swap, is not
// stored. Another computer's devices stay listed for the views but reach
// none of the consumers of this computer's changes.

#include "WexUI/Coordinator/WexServicesCoordinator.hpp"

#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include <gtest/gtest.h>

namespace WexUI {
namespace {

using WexCore::DeviceEventKind;
using WexCore::DeviceFeedKind;
using WexFoundation::Device;

TEST(CoordinatorRegistry, PairedLiveDevicesAreRegisteredWhenFoundAndRefreshedWhenRenamed) {
    // An empty replay: no adapter, nothing served (the feeds are not started).
    WexCore::ProcessStores stores;
    WexCore::DeviceFeedsHost feeds(stores, {.replay = WexCore::DeviceFeedsHost::Replay{.lines = {}, .name = "nothing"}});
    WexServicesCoordinator coordinator(stores, feeds);
    const auto registry = stores.registry;

    Device headset{.kind = WexFoundation::DeviceKind::headset, .id = "A1", .name = "Ann's Pods", .isPaired = true,
                   .address = {0x00, 0x1a, 0x7d, 0xda, 0x71, 0x13}};
    auto lower = headset;
    lower.batteries = {WexFoundation::Battery(WexFoundation::Battery::Position::leftBud, 0.2, false)};
    auto renamed = lower;
    renamed.name = "Ann's Buds";
    const Device stranger{.kind = WexFoundation::DeviceKind::headset, .id = "B2", .name = "Nearby", .isPaired = false};

    std::vector<std::optional<std::string>> registeredWhenSeen;
    auto seen = coordinator.localDeviceChanges().sink([&](const WexCore::LiveDeviceChange& change) {
        if (!change.current) return;
        const auto record = registry->existingDeviceDescription(*change.current);
        registeredWhenSeen.push_back(record ? std::optional<std::string>(record->name) : std::nullopt);
    });
    const auto apply = [&](DeviceEventKind kind, std::vector<Device> devices) {
        (void)coordinator.liveDevices()->apply({.feed = DeviceFeedKind::headset, .event = kind, .devices = std::move(devices)});
    };
    apply(DeviceEventKind::found, {headset});
    apply(DeviceEventKind::changed, {headset, lower});
    apply(DeviceEventKind::changed, {lower, renamed});
    apply(DeviceEventKind::found, {stranger});
    auto remote = headset;
    remote.id = "C3";
    remote.name = "Kim's Pods";
    remote.address = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    remote.source = WexFoundation::DeviceSource::nearbyHost("OTHER-HOST");
    (void)coordinator.liveDevices()->apply({.feed = DeviceFeedKind::nearbyHost, .event = DeviceEventKind::found, .devices = {remote}});

    // Each consumer saw the device already registered, under its name of the
    // moment; the other computer's device reached none.
    EXPECT_EQ(registeredWhenSeen, (std::vector<std::optional<std::string>>{"Ann's Pods", "Ann's Pods", "Ann's Buds", std::nullopt}));
    EXPECT_FALSE(registry->existingDeviceDescription(stranger));
    EXPECT_FALSE(registry->existingDeviceDescription(remote));
    EXPECT_TRUE(feeds.stop());
}

// A headset this computer sees and another computer reports too: while
// only that computer's record is listed, the change is that computer's.
TEST(CoordinatorRegistry, AnotherComputersRecordsStayListedButReachNoConsumerOfLocalChanges) {
    WexCore::ProcessStores stores;
    WexCore::DeviceFeedsHost feeds(stores, {.replay = WexCore::DeviceFeedsHost::Replay{.lines = {}, .name = "nothing"}});
    WexServicesCoordinator coordinator(stores, feeds);
    using Kind = WexCore::LiveDeviceChange::Kind;

    const Device here{.kind = WexFoundation::DeviceKind::headset, .id = "A1", .name = "Ann's Pods", .isPaired = true,
                      .address = {0x00, 0x1a, 0x7d, 0xda, 0x71, 0x13}};
    auto there = here;
    there.source = WexFoundation::DeviceSource::nearbyHost("OTHER-HOST");
    auto theirs = there;
    theirs.id = "C3";
    theirs.address = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

    std::vector<std::pair<Kind, std::string>> local;
    std::vector<Kind> listed;
    auto localSeen = coordinator.localDeviceChanges().sink(
        [&](const WexCore::LiveDeviceChange& change) { local.emplace_back(change.kind, change.device().id); });
    auto listedSeen = coordinator.liveDevices()->observe([&](const WexCore::LiveDeviceChange& change) { listed.push_back(change.kind); });
    const auto apply = [&](DeviceFeedKind feed, DeviceEventKind kind, Device device) {
        (void)coordinator.liveDevices()->apply({.feed = feed, .event = kind, .devices = {std::move(device)}});
    };
    apply(DeviceFeedKind::nearbyHost, DeviceEventKind::found, theirs);
    apply(DeviceFeedKind::headset, DeviceEventKind::found, here);
    apply(DeviceFeedKind::nearbyHost, DeviceEventKind::found, there);
    const auto ids = [](const std::vector<Device>& devices) {
        std::vector<std::string> made;
        for (const auto& device : devices) made.push_back(device.id);
        return made;
    };
    EXPECT_EQ(ids(coordinator.deviceFeed()->allDevices()), (std::vector<std::string>{"A1", "C3"}));
    EXPECT_EQ(ids(coordinator.deviceFeed()->localDevices()), (std::vector<std::string>{"A1"}));
    // Out of this computer's range: the other computer's record is listed
    // now, and then that one is lost too.
    apply(DeviceFeedKind::headset, DeviceEventKind::lost, here);
    apply(DeviceFeedKind::nearbyHost, DeviceEventKind::lost, there);
    apply(DeviceFeedKind::nearbyHost, DeviceEventKind::lost, theirs);

    EXPECT_EQ(listed, (std::vector<Kind>{Kind::found, Kind::found, Kind::changed, Kind::lost, Kind::lost}));
    EXPECT_EQ(local, (std::vector<std::pair<Kind, std::string>>{{Kind::found, "A1"}}));
    EXPECT_FALSE(stores.registry->existingDeviceDescription(theirs));
    EXPECT_TRUE(feeds.stop());
}

} // namespace
} // namespace WexUI
