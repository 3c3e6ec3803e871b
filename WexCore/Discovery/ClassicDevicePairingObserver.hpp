#pragma once

// Tells the LE scanner when a device has just been paired, from the classic
// client's devicePaired events. At most one registration exists at a time.

#include "WexCore/Discovery/ClassicDeviceClient.hpp"

#include <functional>
#include <memory>

namespace WexCore {

class BLEDevicePairingObserver {
public:
    virtual ~BLEDevicePairingObserver() = default;
    virtual void activate(std::function<void(const WexClassic::BluetoothClassicDevice&)> callback) = 0;
    virtual void invalidate() = 0;
};

class ClassicDevicePairingObserver final : public BLEDevicePairingObserver {
public:
    // Over the classic client (non-null).
    explicit ClassicDevicePairingObserver(std::shared_ptr<ClassicDeviceClient> client)
        : client_(std::move(client)) {}
    const std::shared_ptr<ClassicDeviceClient>& client() const { return client_; }
    ~ClassicDevicePairingObserver() override { invalidate(); }

    // Removes an earlier registration, then registers the callback for devicePaired.
    void activate(std::function<void(const WexClassic::BluetoothClassicDevice&)> callback) override {
        invalidate();
        observer_ = client_->addEventObserver(ClassicDeviceClient::Event::devicePaired, std::move(callback));
    }
    void invalidate() override { observer_.cancel(); }

private:
    const std::shared_ptr<ClassicDeviceClient> client_;
    WexBase::Cancellable observer_;
};

} // namespace WexCore
