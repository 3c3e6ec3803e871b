#pragma once

// The paired-device directory over BlueZ's Device1 objects (see
// PairedDeviceDirectory.hpp). It also posts the named notification
// "com.dovez.bluetooth.pairing" through platform/notify whenever the paired
// set changes, so that other processes drop what they derived from it.

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/PairedDeviceDirectory.hpp"

#include <memory>

namespace platform::notify {
class NotifyCenter;
}

namespace platform::bluetooth {

class BluezPairedDeviceDirectory final : public PairedDeviceDirectory {
public:
    static constexpr const char* kPairingNotification = "com.dovez.bluetooth.pairing";

    // notifications: where the pairing notification goes (the user's
    // center in the programs). Throws std::invalid_argument without it.
    BluezPairedDeviceDirectory(std::shared_ptr<BluezObjectManager> bluez,
                               std::shared_ptr<platform::notify::NotifyCenter> notifications);
    ~BluezPairedDeviceDirectory() override;

    std::optional<PairedDevice> device(const BluetoothAddress& address) const override;
    std::vector<PairedDevice> pairedDevices() const override;
    WexBase::Cancellable observeChanges(std::function<void()> handler) override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The directory's view of one BlueZ device.
PairedDevice pairedDeviceFrom(const BluezDevice& device);

} // namespace platform::bluetooth
