#pragma once

// One classic device as the stack describes it, with the service's own
// operations on it: a record made straight from the device, its category by
// class of device, listening-mode access, cancelling a pending connection
// and unpairing. The device is what the backend knew when it was looked up;
// its requests go to the backend by the device's object path.
//
// What BlueZ has no source for reads as the stack's missing key would:
// listening modes and their configurations are 0, writing one writes
// nothing and answers 0, the headset states and click-and-hold modes are 0.
//
//   auto device = IOBluetoothDevice::wexlo_deviceWithAddressData(backend, address);
//   if (device && device->cancelPendingConnection() == ConnectionCancel::sent) ...

#include "platform/bluetooth/classic/ClassicPeerBackend.hpp"
#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::log {
class Logger;
}

namespace ClassicPeerAgent {

class WCBluetoothPreferencesManager;

// What a request to end a device's connection did. Each case is an ordinary
// answer the caller acts on, not a fault.
enum class ConnectionCancel {
    // The request went to the stack.
    sent,
    // "Can't cancel: already connected": the device was left alone.
    alreadyConnected,
    // The device or the stack's cancel is not there.
    notFound,
};

// The case's name, for logs: "sent", "alreadyConnected", "notFound".
std::string_view caseName(ConnectionCancel result);

class IOBluetoothDevice {
public:
    IOBluetoothDevice(std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend,
                      platform::bluetooth::BluezDevice peer);

    // The device at exactly six bytes of address; none for other lengths or
    // an address the backend does not know.
    static std::optional<IOBluetoothDevice> wexlo_deviceWithAddressData(
        std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend, const WexBase::Data& address);

    const platform::bluetooth::BluezDevice& peer() const { return peer_; }
    // Dash form, lower case; "" without an address.
    std::string addressString() const;
    bool isConnected() const { return peer_.connected; }

    // None for a device without a name or an address. The identifier is the
    // peripheral identifier `preferences` gives for the address, else the
    // address text.
    std::optional<WexClassic::BluetoothClassicDeviceData> wexlo_classicDeviceData(
        WCBluetoothPreferencesManager& preferences) const;
    // By class of device alone.
    std::optional<std::string> wexlo_inferredAccessoryCategory() const;

    std::int32_t safeGetListeningModeConfigs() const;
    std::uint8_t safeGetListeningMode() const;
    std::uint8_t safeSetListeningModeToMode(std::uint8_t mode) const;

    // alreadyConnected for a connected device (left alone); else a
    // Disconnect, which also ends a pending connection: `sent` once sent,
    // notFound when the device is gone.
    ConnectionCancel cancelPendingConnection() const;
    // RemoveDevice (BlueZ has one removal); true once sent.
    bool wexlo_safeUnpair() const;
    bool wexlo_safeForceUnpair() const;

private:
    std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend_;
    platform::bluetooth::BluezDevice peer_;
};

const platform::log::Logger& wexlo_classicDataLog();

} // namespace ClassicPeerAgent
