#pragma once

// Whether the Wi-Fi and Bluetooth radios are on and Bluetooth may be used,
// folded into one WirelessState, for the advisories and anybody else.
//
// GUARANTEES
// - The state changes on the main queue only (read it there); the tracker
//   behind projectedState() tells its observers of each real change.
// - Before activate() the state is Wi-Fi and Bluetooth on, whatever the
//   radios do; Bluetooth's state is activated only in the helper and the
//   debug application, so elsewhere Bluetooth counts as on and permitted.
// - Bluetooth's power and permission are stored together and the state is
//   recomputed once, so no state in between is published.
//
//   WirelessStateProvider provider(platform::network::WiFiPower::make({}), bluetoothState);
//   provider.activate();
//   auto token = provider.projectedState()->observe({TracksChanges<WirelessState>::ObserverOption::initialize}, ...);

#include "WexCore/Wireless/WirelessState.hpp"
#include "WexFoundation/ChangeTracking/TracksChanges.hpp"

#include "WexBase/Cancellable.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::network {
class WiFiPower;
}

namespace WexCore {

class BluetoothStateManager;

class WirelessStateProvider {
public:
    struct Options {
        // Whether this process activates Bluetooth's state; empty: the helper or the debug application.
        std::function<bool()> activatesBluetooth;
    };

    // Over the Wi-Fi radio (non-null) and Bluetooth's state, which must
    // outlive the provider.
    WirelessStateProvider(std::shared_ptr<platform::network::WiFiPower> wifi, BluetoothStateManager& bluetooth,
                          Options options = {});
    ~WirelessStateProvider();
    WirelessStateProvider(const WirelessStateProvider&) = delete;
    WirelessStateProvider& operator=(const WirelessStateProvider&) = delete;

    WirelessState state() const { return state_->wrappedValue(); }
    const std::shared_ptr<WexFoundation::TracksChanges<WirelessState>>& projectedState() const { return state_; }

    // Starts following the radios; only the first call acts.
    void activate();
    // Asks for the Wi-Fi radio to be switched on; a refusal is logged. The
    // state follows when the radio reports its change.
    void enableWiFi();
    // Reads the Wi-Fi power again.
    void reloadState();

    // A power change of the named Wi-Fi interface.
    void powerStateDidChangeForWiFiInterface(const std::string& name);

private:
    void readWiFiPower();
    void followBluetooth();
    void setWiFiPoweredOn(bool on);
    void setBluetooth(bool poweredOn, bool permissionGranted);
    void recompute();

    const std::shared_ptr<platform::network::WiFiPower> wifi_;
    BluetoothStateManager& bluetooth_;
    Options options_;
    std::shared_ptr<WexFoundation::TracksChanges<WirelessState>> state_ =
        WexFoundation::TracksChanges<WirelessState>::make(WirelessState{WirelessState::wifi, WirelessState::bluetooth});
    // Main-queue state.
    bool isWiFiPoweredOn_ = true;
    bool isBluetoothPoweredOn_ = true;
    bool isBluetoothPermissionGranted_ = true;
    std::atomic<bool> isActivated_{false};
    WexBase::Cancellable wifiEvents_;
    WexBase::Cancellable bluetoothEvents_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace WexCore
