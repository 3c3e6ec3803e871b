/*
 * Adapts the Bluetooth client to the pane's narrower interface by forwarding both registrations
 * and handing back the client's own tokens. The wrapper shares ownership of the client.
 */
#include "Wexlo/Settings/Devices/DevicesPaneClassicClient.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"

namespace Wexlo {

namespace {

class WrappedClassicClient final : public DevicesPaneClassicClient {
public:
    explicit WrappedClassicClient(std::shared_ptr<WexClassic::BluetoothClassicClient> client) : client_(std::move(client)) {}

    WexBase::Cancellable addDevicesObserver(std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver> observer) override {
        return client_->addDevicesObserver(std::move(observer));
    }
    WexBase::Cancellable addEventObserver(Event event, DeviceCallback handler) override {
        return client_->addEventObserver(event, std::move(handler));
    }

private:
    std::shared_ptr<WexClassic::BluetoothClassicClient> client_;
};

} // namespace

std::shared_ptr<DevicesPaneClassicClient> DevicesPaneClassicClient::wrapping(
    std::shared_ptr<WexClassic::BluetoothClassicClient> client) {
    // A wrapper around null would itself be non-null and pass the model's check for a missing
    // client, then fail at the first registration.
    if (!client) return nullptr;
    return std::make_shared<WrappedClassicClient>(std::move(client));
}

} // namespace Wexlo
