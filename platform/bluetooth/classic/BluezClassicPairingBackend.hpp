#pragma once

// Pairings and device searches on BlueZ for the classic service. Each
// pairing and each search gets a BlueZ client (a system bus connection) of
// its own: BlueZ asks the agent of the connection that called Pair, and keeps
// one discovery session and filter per connection, so nothing here can stop
// or reshape the LE scanner's discovery on the shared client, nor it ours.
//
//   auto backend = std::make_shared<BluezClassicPairingBackend>();
//   auto pairing = backend->pairWithDevice("/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF");

#include "platform/bluetooth/classic/BluezDeviceInquiry.hpp"
#include "platform/bluetooth/classic/BluezDevicePairing.hpp"
#include "platform/bluetooth/classic/ClassicPairingBackend.hpp"

#include <functional>
#include <memory>

namespace platform::bluetooth::classic {

struct BluezClassicPairingBackendOptions {
    // Makes one BlueZ client; default BluezObjectManager::connect().
    std::function<std::shared_ptr<BluezObjectManager>()> connect{};
    // Copied at construction; default the steady clock.
    const platform::dispatch::Clock* clock = nullptr;
    std::chrono::milliseconds pairTimeout = std::chrono::seconds(60);
    std::chrono::milliseconds callTimeout = std::chrono::seconds(10);
};

class BluezClassicPairingBackend final : public ClassicPairingBackend {
public:
    explicit BluezClassicPairingBackend(BluezClassicPairingBackendOptions options = {});

    // Connects and waits (bounded by callTimeout) until BlueZ's objects are
    // loaded; none without a bus, without BlueZ or without the device.
    std::shared_ptr<DevicePairing> pairWithDevice(const std::string& devicePath) override;
    std::shared_ptr<DeviceInquiry> makeInquiry() override;

private:
    std::function<std::shared_ptr<BluezObjectManager>()> connect_;
    platform::dispatch::Clock clock_;
    BluezClassicPairingBackendOptions options_;
};

} // namespace platform::bluetooth::classic
