#include "platform/bluetooth/classic/BluezClassicPairingBackend.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/classic/ClassicPeerBackend.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace platform::bluetooth::classic {

namespace {

const platform::log::Logger& pairingBackendLog() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("Bluetooth"), "BluezClassicPairingBackend");
    return log;
}

} // namespace

BluezClassicPairingBackend::BluezClassicPairingBackend(BluezClassicPairingBackendOptions options)
    : connect_(options.connect ? options.connect : [] { return BluezObjectManager::connect(); }),
      clock_(options.clock ? *options.clock : platform::dispatch::Clock::steady()),
      options_(std::move(options)) {}

std::shared_ptr<DevicePairing> BluezClassicPairingBackend::pairWithDevice(const std::string& devicePath) {
    if (!isDevicePath(devicePath)) return nullptr;
    std::shared_ptr<BluezObjectManager> bluez;
    try {
        bluez = connect_();
    } catch (const BluetoothError& error) {
        pairingBackendLog().error(std::string("No BlueZ client for a pairing: ") + error.what());
        return nullptr;
    }
    if (!bluez || !bluez->waitUntilCurrent(options_.callTimeout) || !bluez->device(devicePath)) return nullptr;
    return std::make_shared<BluezDevicePairing>(
        std::move(bluez), devicePath,
        BluezDevicePairingSettings{
            .clock = clock_, .pairTimeout = options_.pairTimeout, .callTimeout = options_.callTimeout});
}

std::shared_ptr<DeviceInquiry> BluezClassicPairingBackend::makeInquiry() {
    return std::make_shared<BluezDeviceInquiry>(
        BluezDeviceInquirySettings{.connect = connect_, .clock = clock_, .callTimeout = options_.callTimeout});
}

} // namespace platform::bluetooth::classic
