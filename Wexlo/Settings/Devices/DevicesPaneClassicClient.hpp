#pragma once

// What the devices pane uses of the shell's classic Bluetooth client: the
// device-list observers and the connect and disconnect events. Each
// registration lasts as long as its token, so the pane drops its observers
// by dropping the tokens.
//
//   auto client = DevicesPaneClassicClient::wrapping(services->classicClient()->wrappedValue());
//   auto token = client->addEventObserver(Event::deviceConnected, [](const auto& device) { ... });

#include "WexClassic/Client/BluetoothClassicClientDevicesObserver.hpp"
#include "WexClassic/Client/BluetoothClassicClientEvent.hpp"
#include "WexClassic/Device/BluetoothClassicDevice.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>

namespace WexClassic {
class BluetoothClassicClient;
}

namespace Wexlo {

class DevicesPaneClassicClient {
public:
    using Event = WexClassic::BluetoothClassicClientEvent;
    using DeviceCallback = std::function<void(const WexClassic::BluetoothClassicDevice&)>;

    virtual ~DevicesPaneClassicClient() = default;

    [[nodiscard]] virtual WexBase::Cancellable addDevicesObserver(
        std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver> observer) = 0;
    [[nodiscard]] virtual WexBase::Cancellable addEventObserver(Event event, DeviceCallback handler) = 0;

    // The shell's client; none for none.
    static std::shared_ptr<DevicesPaneClassicClient> wrapping(std::shared_ptr<WexClassic::BluetoothClassicClient> client);
};

} // namespace Wexlo
