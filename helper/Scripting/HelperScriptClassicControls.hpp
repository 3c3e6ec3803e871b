#pragma once

// The script commands' classic controls over the helper's Bluetooth Classic
// client (held weakly: the device feeds own it and end it at their stop; a
// call after that fails, or answers false).

#include "helper/Scripting/ScriptClassicControls.hpp"

#include <memory>

namespace WexClassic {
class BluetoothClassicClient;
}

namespace WexloHelper {

class HelperScriptClassicControls final : public ScriptClassicControls {
public:
    explicit HelperScriptClassicControls(std::weak_ptr<WexClassic::BluetoothClassicClient> client)
        : client_(std::move(client)) {}

    WexFoundation::ListeningMode fetchCurrentListeningMode(const WexFoundation::WCBluetoothAddress& address) override;
    void setListeningMode(const WexFoundation::WCBluetoothAddress& address, WexFoundation::ListeningMode mode) override;
    WexFoundation::ListeningMode nextListeningModeInCycle(const WexFoundation::WCBluetoothAddress& address,
                                                          WexFoundation::ListeningMode mode) const override;
    void connect(const WexFoundation::WCBluetoothAddress& address, double timeout, std::function<void(bool)> done) override;

private:
    std::shared_ptr<WexClassic::BluetoothClassicClient> client() const;

    std::weak_ptr<WexClassic::BluetoothClassicClient> client_;
};

} // namespace WexloHelper
