// The classic client behind the two seams of WexCore that reach it: the
// classic device scanner's client and the discovery road's
// ClassicDeviceClient.

#include "WexCore/Feeds/BluetoothClassicClientAdapters.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexBase/UnfairLock.hpp"

#include <map>

namespace WexCore {

namespace {

class ScannerClientAdapter final : public BluetoothClassicDeviceScannerClient {
public:
    explicit ScannerClientAdapter(std::shared_ptr<WexClassic::BluetoothClassicClient> client) : client_(std::move(client)) {}
    void activate() override { client_->activate(); }
    void addDevicesObserver(std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver> observer) override {
        client_->addDevicesObserver(std::move(observer));
    }
    void removeDevicesObserver(const std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver>& observer) override {
        client_->removeDevicesObserver(observer);
    }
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

class NoClassicService final : public BluetoothClassicDeviceScannerClient {
public:
    void activate() override {}
    void addDevicesObserver(std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver>) override {}
    void removeDevicesObserver(const std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver>&) override {}
    WexBase::Cancellable addEventObserver(Event, Handler) override { return {}; }
    void refresh() override {}
    std::optional<WexClassic::BluetoothClassicDevice> classicDevice(const WexFoundation::WCBluetoothAddress&) const override {
        return std::nullopt;
    }
};

class DeviceClientAdapter final : public ClassicDeviceClient {
public:
    explicit DeviceClientAdapter(std::shared_ptr<WexClassic::BluetoothClassicClient> client) : client_(std::move(client)) {}
    void activate() override { client_->activate(); }
    ObserverToken addEventObserver(Event event, Handler handler) override {
        auto token = client_->addEventObserver(static_cast<WexClassic::BluetoothClassicClientEvent>(event), std::move(handler));
        WexBase::UnfairLockGuard guard(lock_);
        const ObserverToken id = nextToken_++;
        tokens_.emplace(id, std::move(token));
        return id;
    }
    void removeEventObserver(ObserverToken token) override {
        WexBase::Cancellable removed;
        {
            WexBase::UnfairLockGuard guard(lock_);
            const auto found = tokens_.find(token);
            if (found == tokens_.end()) return;
            removed = std::move(found->second);
            tokens_.erase(found);
        }
        removed.cancel();
    }
    std::optional<WexClassic::BluetoothClassicDevice> classicDevice(const std::string& identifier) override {
        return client_->classicDevice(identifier);
    }

private:
    const std::shared_ptr<WexClassic::BluetoothClassicClient> client_;
    WexBase::UnfairLock lock_;
    ObserverToken nextToken_ WEX_GUARDED_BY(lock_) = 1;
    std::map<ObserverToken, WexBase::Cancellable> tokens_ WEX_GUARDED_BY(lock_);
};

// The two event enumerations list the same cases in the same order.
static_assert(static_cast<int>(ClassicDeviceClient::Event::connectedDeviceDiscovered) ==
              static_cast<int>(WexClassic::BluetoothClassicClientEvent::connectedDeviceDiscovered));
static_assert(static_cast<int>(ClassicDeviceClient::Event::deviceDisconnected) ==
              static_cast<int>(WexClassic::BluetoothClassicClientEvent::deviceDisconnected));

} // namespace

std::shared_ptr<BluetoothClassicDeviceScannerClient> BluetoothClassicDeviceScannerClient::forClient(
    std::shared_ptr<WexClassic::BluetoothClassicClient> client) {
    return std::make_shared<ScannerClientAdapter>(std::move(client));
}

std::shared_ptr<BluetoothClassicDeviceScannerClient> BluetoothClassicDeviceScannerClient::disconnected() {
    return std::make_shared<NoClassicService>();
}

std::shared_ptr<BluetoothClassicDeviceScannerClient> BluetoothClassicDeviceScannerClient::shared() {
    return forClient(WexClassic::BluetoothClassicClient::shared().shared_from_this());
}

std::shared_ptr<ClassicDeviceClient> makeClassicDeviceClient(std::shared_ptr<WexClassic::BluetoothClassicClient> client) {
    return std::make_shared<DeviceClientAdapter>(std::move(client));
}

void installSharedClassicDeviceClient() {
    ClassicDeviceClient::sharedInstance().replace(
        makeClassicDeviceClient(WexClassic::BluetoothClassicClient::shared().shared_from_this()));
}

} // namespace WexCore
