// The classic client behind the two seams of WexCore that reach it: the
// classic device scanner's client and the discovery road's
// ClassicDeviceClient.

#include "WexCore/Feeds/BluetoothClassicClientAdapters.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"

namespace WexCore {

namespace {

// Passes each call on unchanged, with the same event type on both sides. The client is used
// without a null check, so the caller must supply one.
class ScannerClientAdapter final : public BluetoothClassicDeviceScannerClient {
public:
    explicit ScannerClientAdapter(std::shared_ptr<WexClassic::BluetoothClassicClient> client) : client_(std::move(client)) {}
    void activate() override { client_->activate(); }
    WexBase::Cancellable addDevicesObserver(std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver> observer) override {
        return client_->addDevicesObserver(std::move(observer));
    }
    // The client's token is returned as it is, so the registration's lifetime is in the hands of
    // the caller, not of this adapter.
    WexBase::Cancellable addEventObserver(Event event, Handler handler) override {
        return client_->addEventObserver(event, std::move(handler));
    }
    void refresh() override { client_->refresh(); }
    std::optional<WexClassic::BluetoothClassicDevice> classicDevice(
        const WexFoundation::WCBluetoothAddress& address) const override {
        return client_->classicDevice(address);
    }

private:
    const std::shared_ptr<WexClassic::BluetoothClassicClient> client_;
};

// Stands in where there is no classic service: a scanner over it starts and stops normally but
// never hears of a device. The observer and handler it is given are not kept.
class NoClassicService final : public BluetoothClassicDeviceScannerClient {
public:
    void activate() override {}
    WexBase::Cancellable addDevicesObserver(std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver>) override {
        // An empty token, since no registration was made that it could end.
        return {};
    }
    WexBase::Cancellable addEventObserver(Event, Handler) override { return {}; }
    void refresh() override {}
    std::optional<WexClassic::BluetoothClassicDevice> classicDevice(const WexFoundation::WCBluetoothAddress&) const override {
        return std::nullopt;
    }
};

// Differs from the scanner's adapter in two ways: devices are looked up by a string identifier,
// and this interface has an event enumeration of its own that must be converted.
class DeviceClientAdapter final : public ClassicDeviceClient {
public:
    explicit DeviceClientAdapter(std::shared_ptr<WexClassic::BluetoothClassicClient> client) : client_(std::move(client)) {}
    void activate() override { client_->activate(); }
    WexBase::Cancellable addEventObserver(Event event, Handler handler) override {
        // The cast carries the number over, so it is right only while equal cases have equal
        // numbers; the assertions below check this when building.
        return client_->addEventObserver(static_cast<WexClassic::BluetoothClassicClientEvent>(event), std::move(handler));
    }
    std::optional<WexClassic::BluetoothClassicDevice> classicDevice(const std::string& identifier) override {
        return client_->classicDevice(identifier);
    }

private:
    const std::shared_ptr<WexClassic::BluetoothClassicClient> client_;
};

// The two event enumerations list the same cases in the same order.
static_assert(static_cast<int>(ClassicDeviceClient::Event::connectedDeviceDiscovered) ==
              static_cast<int>(WexClassic::BluetoothClassicClientEvent::connectedDeviceDiscovered));
// If either enumeration moves this case, the build stops instead of the handler being registered
// for another event.
static_assert(static_cast<int>(ClassicDeviceClient::Event::deviceDisconnected) ==
              static_cast<int>(WexClassic::BluetoothClassicClientEvent::deviceDisconnected));

} // namespace

// The adapter shares ownership, so the client lives at least as long as the scanner's hold on it.
std::shared_ptr<BluetoothClassicDeviceScannerClient> BluetoothClassicDeviceScannerClient::forClient(
    std::shared_ptr<WexClassic::BluetoothClassicClient> client) {
    return std::make_shared<ScannerClientAdapter>(std::move(client));
}

// Each call makes a new object, though it has no state to keep apart.
std::shared_ptr<BluetoothClassicDeviceScannerClient> BluetoothClassicDeviceScannerClient::disconnected() {
    return std::make_shared<NoClassicService>();
}

// Keeps the adapter's type private to this file; callers see only the interface.
std::shared_ptr<ClassicDeviceClient> makeClassicDeviceClient(std::shared_ptr<WexClassic::BluetoothClassicClient> client) {
    return std::make_shared<DeviceClientAdapter>(std::move(client));
}

} // namespace WexCore
