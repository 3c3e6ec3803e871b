#pragma once

// What the LE discovery road needs of the classic Bluetooth client: its
// device cache by identifier and its device events. The classic client
// (BluetoothClassicClient) serves this through a small adapter
// (makeClassicDeviceClient()); its owner hands it to whoever needs it.
//
//   auto client = WexCore::makeClassicDeviceClient(classic);
//   auto token = client->addEventObserver(ClassicDeviceClient::Event::devicePaired, [](const auto& device) { ... });
//   token.cancel();                 // or let it go out of scope

#include "WexClassic/Device/BluetoothClassicDevice.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexCore {

class ClassicDeviceClient {
public:
    enum class Event { deviceNameChanged, devicePaired, deviceUnpaired, deviceConnected, deviceDisconnected,
                       connectedDeviceDiscovered };
    using Handler = std::function<void(const WexClassic::BluetoothClassicDevice&)>;

    virtual ~ClassicDeviceClient() = default;

    // Connects the client to the classic service; once.
    virtual void activate() = 0;
    // The handler runs (on the main queue for the real client) each time the
    // event is posted, until the token ends; a token that outlives the client
    // ends nothing.
    virtual WexBase::Cancellable addEventObserver(Event event, Handler handler) = 0;
    // The cached device with that identifier, or none.
    virtual std::optional<WexClassic::BluetoothClassicDevice> classicDevice(const std::string& identifier) = 0;
};

// A client of no classic service: no devices, no events. Thread-safe.
class DisconnectedClassicDeviceClient final : public ClassicDeviceClient {
public:
    void activate() override {}
    WexBase::Cancellable addEventObserver(Event, Handler) override { return {}; }
    std::optional<WexClassic::BluetoothClassicDevice> classicDevice(const std::string&) override { return std::nullopt; }
};

} // namespace WexCore
