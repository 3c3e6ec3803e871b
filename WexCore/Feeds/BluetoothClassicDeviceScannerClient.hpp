#pragma once

// What the classic device scanner and its owners need of the classic client.
// A BluetoothClassicClient satisfies it through forClient(); tests script
// their own.

#include "WexClassic/Client/BluetoothClassicClientDevicesObserver.hpp"
#include "WexClassic/Client/BluetoothClassicClientEvent.hpp"
#include "WexClassic/Device/BluetoothClassicDevice.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace WexClassic {
class BluetoothClassicClient;
}

namespace WexCore {

class BluetoothClassicDeviceScannerClient {
public:
    using Event = WexClassic::BluetoothClassicClientEvent;
    using Handler = std::function<void(const WexClassic::BluetoothClassicDevice&)>;

    virtual ~BluetoothClassicDeviceScannerClient() = default;

    static std::shared_ptr<BluetoothClassicDeviceScannerClient> forClient(
        std::shared_ptr<WexClassic::BluetoothClassicClient> client);
    // A client of no classic service: no devices, no reports (replays, and
    // machines where no classic service runs).
    static std::shared_ptr<BluetoothClassicDeviceScannerClient> disconnected();

    virtual void activate() = 0;
    // Held strongly until the token ends; called on the client's threads.
    [[nodiscard]] virtual WexBase::Cancellable addDevicesObserver(
        std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver> observer) = 0;
    [[nodiscard]] virtual WexBase::Cancellable addEventObserver(Event event, Handler handler) = 0;
    // Asks the service for its devices again; nothing while not connected.
    virtual void refresh() = 0;
    // The client's current record at that address, or none.
    virtual std::optional<WexClassic::BluetoothClassicDevice> classicDevice(
        const WexFoundation::WCBluetoothAddress& address) const = 0;
};

} // namespace WexCore
