#pragma once

// The classic half of platform/bluetooth: this computer's Bluetooth
// controller and the classic devices BlueZ knows, read from the shared
// object-manager client (BluezObjectManager), for the host and enrollment
// code of the classic client.
//
// GUARANTEES
// - Every answer reflects BlueZ's objects at the moment of the call: adapters
//   and devices that come and go are seen at once, and nothing is cached
//   here, so an adapter missing at one call is looked up again at the next.
// - Changes are taken only from the owner of org.bluez (the shared client
//   drops anything else).
// - The connection to the system bus is made on first need, under a lock;
//   when there is no system bus the calls answer "nothing" and the next call
//   tries again.
// - Observers run on the shared client's bus thread.
//
//   BluezClassicBluetooth bluetooth;
//   if (auto controller = bluetooth.defaultController()) controller->address;
//   bluetooth.device(address).value_or(ClassicDevice{}).connected;

#include "platform/bluetooth/BluetoothAddress.hpp"
#include "platform/bluetooth/classic/LazyBluezClient.hpp"
#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::bluetooth {
class BluezObjectManager;
}

namespace platform::bluetooth::classic {

// The first adapter (by object path): its address as BlueZ writes it and its
// Powered property.
struct HostController {
    std::optional<std::string> addressText{};
    bool powered = false;
    friend bool operator==(const HostController&, const HostController&) = default;
};

// A classic device as BlueZ's Device1 describes it.
struct ClassicDevice {
    BluetoothAddress address{};
    std::optional<std::string> name{};
    std::optional<std::string> alias{};
    bool paired = false;
    bool connected = false;
    std::optional<std::string> modalias{};

    // Alias, else Name, else the address text (BlueZ's alias falls back to
    // the address with dashes; that is not a name either).
    std::string nameOrAddress() const;
    friend bool operator==(const ClassicDevice&, const ClassicDevice&) = default;
};

class ClassicBluetooth {
public:
    virtual ~ClassicBluetooth() = default;
    // None without an adapter.
    virtual std::optional<HostController> defaultController() = 0;
    // The device at address on any adapter; none when BlueZ knows none.
    virtual std::optional<ClassicDevice> device(const BluetoothAddress& address) = 0;
    // Paired devices, in BlueZ's object order.
    virtual std::vector<ClassicDevice> pairedDevices() = 0;
    // Told whenever an adapter comes, goes or changes (and when BlueZ's owner
    // changes). The token ends the observation.
    virtual WexBase::Cancellable observeControllers(std::function<void()> changed) = 0;
};

class BluezClassicBluetooth final : public ClassicBluetooth {
public:
    // The shared client; made on first need when null (system bus).
    explicit BluezClassicBluetooth(std::shared_ptr<BluezObjectManager> bluez = nullptr);

    std::optional<HostController> defaultController() override;
    std::optional<ClassicDevice> device(const BluetoothAddress& address) override;
    std::vector<ClassicDevice> pairedDevices() override;
    WexBase::Cancellable observeControllers(std::function<void()> changed) override;

private:
    std::shared_ptr<BluezObjectManager> client();

    LazyBluezClient bluez_;
};

} // namespace platform::bluetooth::classic
