#include "WexCore/Feeds/DeviceFeedBuilders.hpp"

#include "WexCore/Feeds/BluetoothClassicClientAdapters.hpp"
#include "WexCore/Feeds/EmptyDeviceRegistry.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "platform/bluetooth/BluezPairedDeviceDirectory.hpp"
#include "platform/bluetooth/le/BluezCentral.hpp"

namespace WexCore {

std::shared_ptr<HeadsetDeviceFeed> makeHeadsetFeed(HeadsetFeedParts parts) {
    auto descriptions = parts.deviceDescriptions ? std::move(parts.deviceDescriptions)
                                                 : std::make_shared<EmptyDeviceRegistry>();
    HeadsetDeviceFeed::Options options;
    options.central = platform::bluetooth::le::BluezCentral::create(parts.bluez);
    options.directory = std::make_shared<platform::bluetooth::BluezPairedDeviceDirectory>(parts.bluez);
    options.classicClient = BluetoothClassicDeviceScannerClient::forClient(parts.classicClient);
    options.pairingClient = makeClassicDeviceClient(parts.classicClient);
    options.conversion.knowledge = std::move(parts.knowledge);
    options.aggregator = parts.aggregator;
    return HeadsetDeviceFeed::make(BLEProximityEngineSettings::defaultValue(), std::move(descriptions), std::move(options));
}

std::shared_ptr<MobileDeviceFeed> makeMobileDeviceFeed(std::shared_ptr<WexIMDClient::MobileDevicesController> controller,
                                                       std::shared_ptr<SyncedPreferences> preferences) {
    return MobileDeviceFeed::make({
        .controller = std::move(controller),
        .isStatusFromMobileDevicesEnabled =
            [preferences = std::move(preferences)] { return preferences->isStatusFromMobileDevicesEnabled().wrappedValue(); },
    });
}

std::shared_ptr<BluetoothHIDClient> makeAccessoryClient(std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient) {
    return BluetoothHIDClient::make({.client = BluetoothClassicDeviceScannerClient::forClient(std::move(classicClient))});
}

} // namespace WexCore
