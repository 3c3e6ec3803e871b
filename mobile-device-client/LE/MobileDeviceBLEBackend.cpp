#include "mobile-device-client/LE/MobileDeviceBLEReader.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/le/BluezCentral.hpp"
#include "platform/bluetooth/le/BluezGattClient.hpp"

namespace WexIMDClient {

MobileDeviceBLEBackend makeBluezMobileDeviceBLEBackend() {
    // One client of BlueZ for every reader of the process; kept to the end
    // (readers' tasks may outlive main).
    static const auto bluez = new std::shared_ptr<platform::bluetooth::BluezObjectManager>(
        platform::bluetooth::BluezObjectManager::connect());
    auto central = platform::bluetooth::le::BluezCentral::create(*bluez);
    auto gatt = platform::bluetooth::le::BluezGattClient::create(*bluez, {.central = central});
    return {std::move(central), std::move(gatt)};
}

} // namespace WexIMDClient
