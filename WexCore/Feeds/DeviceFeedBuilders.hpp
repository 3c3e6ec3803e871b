#pragma once

// The three device feeds as a program composes them (wexlo-feeds today, the
// helper later): each builder takes the program's own services and makes
// nothing process-wide, so the program's runtime owns what it gets back and
// decides when it ends.
//
//   auto classic = WexClassic::BluetoothClassicClient::make(XPCServiceID::bluetoothClassic());
//   auto bluez = platform::bluetooth::BluezObjectManager::connect();
//   auto headsets = WexCore::makeHeadsetFeed({.bluez = bluez, .notifications = notifications, .classicClient = classic,
//                                            .knowledge = knowledge, .aggregator = &aggregator,
//                                            .preferences = preferences, .telemetry = telemetry});
//   auto phones = WexCore::makeMobileDeviceFeed(controller, preferences);
//   auto accessories = WexCore::makeAccessoryClient(classic, knowledge);

#include "WexCore/Feeds/BluetoothHIDClient.hpp"
#include "WexCore/Feeds/HeadsetDeviceFeed.hpp"
#include "WexCore/Feeds/MobileDeviceFeed.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"

#include <memory>

namespace WexClassic {
class BluetoothClassicClient;
}
namespace WexFoundation {
class WexTelemetryManager;
}
namespace platform::notify {
class NotifyCenter;
}

namespace WexCore {

class SyncedPreferences;

// Every part is required, but the registry.
struct HeadsetFeedParts {
    // The LE backend and the paired devices are read through it; its owner
    // closes it to end their deliveries.
    std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez;
    // Where the paired devices' changes are announced to other processes.
    std::shared_ptr<platform::notify::NotifyCenter> notifications;
    std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient;
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge;
    // Outlives the feed.
    HeadsetStatusAggregator* aggregator = nullptr;
    // Its low-power proximity switch.
    std::shared_ptr<SyncedPreferences> preferences;
    // Hears the LE scanner's "Pento Triggered" signals.
    std::shared_ptr<WexFoundation::WexTelemetryManager> telemetry;
    // What names the headsets; none: the registry that knows no device.
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptions{};
};

// The headset feed over BlueZ (LE and the classic client) with the default
// proximity settings. Throws std::invalid_argument without a required part.
std::shared_ptr<HeadsetDeviceFeed> makeHeadsetFeed(HeadsetFeedParts parts);

// The mobile device feed over the controller, enabled by the preferences'
// "status from mobile devices" switch.
std::shared_ptr<MobileDeviceFeed> makeMobileDeviceFeed(std::shared_ptr<WexIMDClient::MobileDevicesController> controller,
                                                       std::shared_ptr<SyncedPreferences> preferences);

// The accessory source over the classic client.
std::shared_ptr<BluetoothHIDClient> makeAccessoryClient(std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient,
                                                        std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge);

} // namespace WexCore
