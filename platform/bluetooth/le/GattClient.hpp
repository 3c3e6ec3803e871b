#pragma once

// The GATT half of the LE layer: connecting peripherals, their services and
// characteristics, and reading values, per peripheral identifier (the
// identifier Central reports, see PeripheralIdentifier.hpp). Two
// implementations: BluezGattClient (the system bus) and ScriptedGattClient
// (tests, on a virtual clock).
//
// GUARANTEES
// - connect() asks for a link; `connected` follows once the link is up and
//   the peripheral's services are known, `failedToConnect` when it cannot be
//   made. A peripheral that is connected already reports `connected` at once.
// - disconnect() drops only links this client brought up; a link that was
//   there before (another user of the device) stays.
// - A link that drops without being asked reports `disconnected` with an
//   error (`failed`); the client never reconnects by itself (isReconnecting
//   is false).
// - Errors are BlueZ's, typed (BluezCallError): what BlueZ answered, or for
//   a failure found before asking it, the code BlueZ would give
//   (`notConnected`, `doesNotExist`, `notSupported`), with its name.
// - readValue() answers with one `valueUpdated` event carrying the value or
//   the error.
// - Events of one client run one at a time on the client's own thread. After
//   cancel() of a token returns, its handler is not running and never runs
//   again.
//
//   auto token = gatt->observe([](const GattEvent& event) { ... });
//   gatt->connect(peripheral);
//   // on `connected`: for (auto& service : gatt->services(peripheral).services) ...
//   gatt->readValue(peripheral, "180F", "2A19");

#include "platform/bluetooth/BluezCallError.hpp"
#include "platform/bluetooth/le/Central.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/UUID.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::bluetooth::le {

// GATT UUIDs in text: a 16-bit one as four upper-case hexadecimal digits
// ("180F"), any other as its full upper-case text.
std::string gattUUIDText(const std::string& uuid);

struct GattService {
    std::string uuid{};
    // The characteristics' UUIDs; absent when the peripheral gave no list.
    std::optional<std::vector<std::string>> characteristics{};
    friend bool operator==(const GattService&, const GattService&) = default;
};

struct GattServices {
    // Why the services could not be had; the services are empty then.
    std::optional<BluezCallError> error{};
    std::vector<GattService> services{};
};

struct GattPeripheral {
    WexBase::UUID identifier{};
    std::optional<std::string> name{};
    bool connected = false;
    friend bool operator==(const GattPeripheral&, const GattPeripheral&) = default;
};

struct GattEvent {
    enum class Kind { connected, failedToConnect, disconnected, servicesModified, valueUpdated };
    Kind kind = Kind::connected;
    WexBase::UUID peripheral{};
    // failedToConnect, disconnected (absent when asked for), valueUpdated (a
    // failed read): why.
    std::optional<BluezCallError> error{};
    bool isReconnecting = false;
    // disconnected: seconds on the client's clock.
    double timestamp = 0;
    // valueUpdated.
    std::string service{};
    std::string characteristic{};
    std::optional<WexBase::Data> value{};
    friend bool operator==(const GattEvent&, const GattEvent&) = default;
};

class GattClient {
public:
    virtual ~GattClient() = default;

    virtual WexBase::Cancellable observe(std::function<void(const GattEvent&)> handler) = 0;

    // The peripherals of these identifiers that the client knows, in order.
    virtual std::vector<GattPeripheral> peripherals(const std::vector<WexBase::UUID>& identifiers) const = 0;
    // Connected peripherals that offer one of these services.
    virtual std::vector<GattPeripheral> connectedPeripherals(const std::vector<std::string>& services) const = 0;
    // The peripheral's Bluetooth address.
    virtual std::optional<PeripheralAddress> address(const WexBase::UUID& peripheral) const = 0;

    virtual void connect(const WexBase::UUID& peripheral) = 0;
    virtual void disconnect(const WexBase::UUID& peripheral) = 0;
    // The services of a connected peripheral (only those listed, when a list
    // is given).
    virtual GattServices services(const WexBase::UUID& peripheral,
                                  const std::optional<std::vector<std::string>>& only = std::nullopt) const = 0;
    virtual void readValue(const WexBase::UUID& peripheral, const std::string& service,
                           const std::string& characteristic) = 0;
};

} // namespace platform::bluetooth::le
