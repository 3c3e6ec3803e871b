#pragma once

// HeadsetBluetooth over the process's BlueZ client. The device is looked up
// in devices() after waitUntilCurrent, by its six address bytes. Connect's
// reply is awaited by the bus for longer than the connector's own bound, so
// the connector's clock decides when a connection attempt has taken too long.
// Without a system bus (a null client) BlueZ knows no device.

#include "services/headset-connector/HeadsetBluetooth.hpp"

#include <chrono>
#include <memory>

namespace HeadsetConnector {

class BluezHeadsetBluetooth final : public HeadsetBluetooth {
public:
    struct Options {
        std::chrono::milliseconds lookupBound{5000};
        std::chrono::milliseconds connectCallTimeout{35000};
        std::chrono::milliseconds disconnectTimeout{10000};
    };

    explicit BluezHeadsetBluetooth(std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez)
        : BluezHeadsetBluetooth(std::move(bluez), Options()) {}
    BluezHeadsetBluetooth(std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez, Options options);

    std::optional<platform::bluetooth::BluezDevice> device(const WexFoundation::WCBluetoothAddress& address) override;
    bool isConnected(const platform::bluetooth::BluezDevice& device) override;
    void connect(const platform::bluetooth::BluezDevice& device, std::function<void(const CallOutcome&)> done) override;
    CallOutcome disconnect(const platform::bluetooth::BluezDevice& device) override;

private:
    const std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez_;
    const Options options_;
};

} // namespace HeadsetConnector
