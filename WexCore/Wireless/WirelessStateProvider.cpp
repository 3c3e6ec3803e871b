#include "WexCore/Wireless/WirelessStateProvider.hpp"

#include "WexCore/Discovery/BluetoothStateManager.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/network/WiFiPower.hpp"

namespace WexCore {

namespace {

const WexFoundation::DiskLog& wirelessLog() { return CoreDiskLog::wirelessState(); }

} // namespace

WirelessStateProvider::WirelessStateProvider(std::shared_ptr<platform::network::WiFiPower> wifi,
                                             BluetoothStateManager& bluetooth, Options options)
    : wifi_(std::move(wifi)), bluetooth_(bluetooth), options_(std::move(options)) {
    if (!options_.activatesBluetooth) {
        options_.activatesBluetooth = [] {
            return WexFoundation::isRunningInWexloHelper() || WexFoundation::isRunningInWexDebugApp();
        };
    }
}

WirelessStateProvider::~WirelessStateProvider() { alive_->store(false); }

void WirelessStateProvider::activate() {
    if (isActivated_.exchange(true)) return;
    wirelessLog().log("Activate");
    if (options_.activatesBluetooth()) bluetooth_.activate();
    wifiEvents_ = wifi_->observePowerChanges([this, alive = alive_](const std::string& name) {
        if (*alive) powerStateDidChangeForWiFiInterface(name);
    });
    readWiFiPower();
    followBluetooth();
}

void WirelessStateProvider::powerStateDidChangeForWiFiInterface(const std::string& name) {
    const auto interface = wifi_->state().interfaceName;
    if (interface && !name.empty() && *interface == name) readWiFiPower();
}

void WirelessStateProvider::readWiFiPower() {
    const auto state = wifi_->state();
    // No Wi-Fi interface counts as powered off.
    const bool on = state.interfaceName.has_value() && state.poweredOn;
    platform::dispatch::mainQueue().async([this, alive = alive_, on] {
        if (*alive) setWiFiPoweredOn(on);
    });
}

void WirelessStateProvider::followBluetooth() {
    const auto apply = [this](const std::optional<BluetoothStateManager::PowerState>& power) {
        if (!power) return; // not yet known: the flags keep their values
        using P = BluetoothStateManager::PowerState;
        switch (*power) {
        case P::permissionDenied: return setBluetooth(false, false);
        case P::on: return setBluetooth(true, true);
        case P::off:
        case P::notSupported: return setBluetooth(false, true);
        }
    };
    const auto first = bluetooth_.powerState();
    platform::dispatch::mainQueue().async([alive = alive_, apply, first] {
        if (*alive) apply(first);
    });
    bluetoothEvents_ = bluetooth_.observePowerState([alive = alive_, apply](const auto& power) {
        platform::dispatch::mainQueue().async([alive, apply, power] {
            if (*alive) apply(power);
        });
    });
}

void WirelessStateProvider::enableWiFi() {
    wirelessLog().log("Enabling Wi-Fi.");
    if (!wifi_->state().interfaceName) return;
    try {
        wifi_->enable();
    } catch (const std::exception& error) {
        wirelessLog().errorLog(std::string("Failed to enable WiFi. ") + error.what());
    }
}

void WirelessStateProvider::reloadState() {
    platform::dispatch::mainQueue().async([this, alive = alive_] {
        if (*alive) readWiFiPower();
    });
}

void WirelessStateProvider::setWiFiPoweredOn(bool on) {
    if (isWiFiPoweredOn_ == on) return;
    isWiFiPoweredOn_ = on;
    recompute();
}

void WirelessStateProvider::setBluetooth(bool poweredOn, bool permissionGranted) {
    if (isBluetoothPoweredOn_ == poweredOn && isBluetoothPermissionGranted_ == permissionGranted) return;
    isBluetoothPoweredOn_ = poweredOn;
    isBluetoothPermissionGranted_ = permissionGranted;
    recompute();
}

void WirelessStateProvider::recompute() {
    WirelessState next;
    if (isWiFiPoweredOn_) next.insert(WirelessState::wifi);
    if (isBluetoothPoweredOn_) next.insert(WirelessState::bluetooth);
    if (!isBluetoothPermissionGranted_) next.insert(WirelessState::bluetoothDenied);
    state_->setWrappedValue(next);
    wirelessLog().log("Updated state with " + next.description());
}

} // namespace WexCore
