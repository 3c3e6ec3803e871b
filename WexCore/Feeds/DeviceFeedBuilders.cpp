/*
 * Composes the device feeds from services the caller already holds, keeping no state of its own.
 * Each builder first throws for the missing parts it checks, then wires adapters over the shared
 * clients into a feed's options. Preferences and telemetry reach the feeds as closures that own
 * what they call.
 */
#include "WexCore/Feeds/DeviceFeedBuilders.hpp"

#include "WexCore/Feeds/BluetoothClassicClientAdapters.hpp"
#include "WexCore/Feeds/EmptyDeviceRegistry.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Telemetry/WexTelemetryManager.hpp"
#include "platform/bluetooth/BluezPairedDeviceDirectory.hpp"
#include "platform/bluetooth/le/BluezCentral.hpp"

#include <stdexcept>

namespace WexCore {

std::shared_ptr<HeadsetDeviceFeed> makeHeadsetFeed(HeadsetFeedParts parts) {
    // Picks the first absent part in this order, so the message names one part only: with neither
    // bluez nor telemetry it reads "makeHeadsetFeed needs the BlueZ client".
    const char* missing = !parts.bluez           ? "the BlueZ client"
                          : !parts.classicClient ? "the classic client"
                          : !parts.preferences   ? "the preferences"
                          : !parts.telemetry     ? "the telemetry manager"
                                                 : nullptr;
    if (missing) throw std::invalid_argument(std::string("makeHeadsetFeed needs ") + missing);
    auto descriptions = parts.deviceDescriptions ? std::move(parts.deviceDescriptions)
                                                 : std::make_shared<EmptyDeviceRegistry>();
    HeadsetDeviceFeed::Options options;
    options.central = platform::bluetooth::le::BluezCentral::create(parts.bluez);
    // Copies the notifications pointer; the next statement moves it out of parts, so swapping the
    // two would give the directory a null one.
    options.directory = std::make_shared<platform::bluetooth::BluezPairedDeviceDirectory>(parts.bluez, parts.notifications);
    options.notifications = std::move(parts.notifications);
    options.classicClient = BluetoothClassicDeviceScannerClient::forClient(parts.classicClient);
    options.pairingClient = makeClassicDeviceClient(parts.classicClient);
    options.conversion.knowledge = std::move(parts.knowledge);
    options.aggregator = parts.aggregator;
    // Reads the preference at each call instead of once here, so a later change of the switch is
    // seen without building the feed again.
    options.lowPowerMode = [preferences = parts.preferences] {
        return preferences->isLowPowerProximityEnabled().wrappedValue();
    };
    options.sendTelemetry = [telemetry = std::move(parts.telemetry)](const PentoTriggeredSignal& signal) {
        telemetry->signal(signal);
    };
    return HeadsetDeviceFeed::make(BLEProximityEngineSettings::defaultValue(), std::move(descriptions), std::move(options));
}

std::shared_ptr<MobileDeviceFeed> makeMobileDeviceFeed(std::shared_ptr<WexIMDClient::MobileDevicesController> controller,
                                                       std::shared_ptr<SyncedPreferences> preferences) {
    if (!preferences) throw std::invalid_argument("makeMobileDeviceFeed needs the preferences");
    // The switch is again read at each call, through a closure that keeps the preferences alive.
    return MobileDeviceFeed::make({
        .controller = std::move(controller),
        .isStatusFromMobileDevicesEnabled =
            [preferences = std::move(preferences)] { return preferences->isStatusFromMobileDevicesEnabled().wrappedValue(); },
    });
}

std::shared_ptr<BluetoothHIDClient> makeAccessoryClient(std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient,
                                                        std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge) {
    if (!classicClient) throw std::invalid_argument("makeAccessoryClient needs the classic client");
    // Only the knowledge base is set for the conversion; its other options keep their defaults.
    return BluetoothHIDClient::make({.client = BluetoothClassicDeviceScannerClient::forClient(std::move(classicClient)),
                                     .scanner = {.conversion = {.knowledge = std::move(knowledge)}}});
}

} // namespace WexCore
