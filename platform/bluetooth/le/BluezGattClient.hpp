#pragma once

// The GATT half of the LE layer over BlueZ (see GattClient.hpp for the
// contract), on the shared object-manager client.
//
// - Peripherals are BlueZ's devices, named by the identifier of their address
//   and address type; an address comes from the Central given (what it
//   reported), else from Device1.Address.
// - connect() calls Device1.Connect only when the device is not connected and
//   reports `connected` once Connected and ServicesResolved both hold;
//   disconnect() calls Device1.Disconnect only for links this client brought
//   up, and the client's end drops those.
// - Services are the GattService1 objects under the device. Stock
//   bluetoothd keeps the Battery service (180F) for its battery plugin and
//   exports Battery1.Percentage instead: wherever a device has Battery1 and
//   no exported 180F, the client reports 180F with 2A19, read as the
//   percentage in one byte. Where 180F is exported (bluetoothd -P battery),
//   2A19 is read with ReadValue. Device Information (180A) exists only where
//   it is exported.
// - Events come from the object manager's bus thread, which only takes
//   signals from the owner of org.bluez.

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/le/GattClient.hpp"

#include <chrono>
#include <memory>

namespace platform::bluetooth::le {

struct BluezGattClientOptions {
    // Where addresses of reported peripherals come from first (may be null).
    std::shared_ptr<Central> central = nullptr;
    std::chrono::milliseconds connectTimeout{20000};
    std::chrono::milliseconds readTimeout{10000};
    // The disconnection timestamps; the boot-time clock when null. Copied.
    platform::dispatch::Clock* clock = nullptr;
};

class BluezGattClient final : public GattClient {
public:
    static std::shared_ptr<BluezGattClient> create(std::shared_ptr<BluezObjectManager> bluez, BluezGattClientOptions options = {});
    ~BluezGattClient() override;

    WexBase::Cancellable observe(std::function<void(const GattEvent&)> handler) override;
    std::vector<GattPeripheral> peripherals(const std::vector<WexBase::UUID>& identifiers) const override;
    std::vector<GattPeripheral> connectedPeripherals(const std::vector<std::string>& services) const override;
    std::optional<PeripheralAddress> address(const WexBase::UUID& peripheral) const override;
    void connect(const WexBase::UUID& peripheral) override;
    void disconnect(const WexBase::UUID& peripheral) override;
    GattServices services(const WexBase::UUID& peripheral,
                          const std::optional<std::vector<std::string>>& only = std::nullopt) const override;
    void readValue(const WexBase::UUID& peripheral, const std::string& service, const std::string& characteristic) override;

private:
    BluezGattClient() = default;
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace platform::bluetooth::le
