// The helper's coordinator puts each paired live device into the device
// registry of the stores it is given when it is found, and refreshes its record when
// the record's identity changes, before the device's change reaches the
// statistics and the battery alerts (which count registered devices only);
// an unpaired device, or another computer's shown by Host Swap, is not
// stored.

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
    auto seen = coordinator.deviceChanges().sink([&](const WexCore::LiveDeviceChange& change) {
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

    // Each consumer saw the device already registered, under its name of the moment.
    EXPECT_EQ(registeredWhenSeen, (std::vector<std::optional<std::string>>{"Ann's Pods", "Ann's Pods", "Ann's Buds", std::nullopt, std::nullopt}));
    EXPECT_FALSE(registry->existingDeviceDescription(stranger));
    EXPECT_FALSE(registry->existingDeviceDescription(remote));
    EXPECT_TRUE(feeds.stop());
}

} // namespace
} // namespace WexUI
