#pragma once

// A computer without a Bluetooth adapter, for tests: no controller, no paired
// device, nothing ever connected.

#include "platform/bluetooth/classic/ClassicBluetooth.hpp"

namespace WexTesting {

class NoClassicBluetooth final : public platform::bluetooth::classic::ClassicBluetooth {
public:
    std::optional<platform::bluetooth::classic::HostController> defaultController() override { return std::nullopt; }
    std::optional<platform::bluetooth::classic::ClassicDevice> device(const platform::bluetooth::BluetoothAddress&) override {
        return std::nullopt;
    }
    std::vector<platform::bluetooth::classic::ClassicDevice> pairedDevices() override { return {}; }
    WexBase::Cancellable observeControllers(std::function<void()>) override { return {}; }
};

} // namespace WexTesting
