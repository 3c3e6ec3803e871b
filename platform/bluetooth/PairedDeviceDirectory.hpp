#pragma once

// The paired Bluetooth devices of this computer, by address: whether a device
// is paired, the name the user sees, its vendor and product (from BlueZ's
// Modalias) and whether it is connected. Two implementations: one over BlueZ
// (BluezPairedDeviceDirectory) and an in-memory one that replays and tests fill.
//
// GUARANTEES
// - alias is never "Unknown", empty, or the device's own address text (in
//   either case, with colons or dashes): such names read as absent.
// - observeChanges() is called after every change of the paired set (a device
//   paired, unpaired, added while paired or removed), on the directory's thread.
//
// Identity of an advertisement. An advertiser uses a private address; BlueZ
// resolves it to the paired device's identity when it holds the device's key,
// and then the report arrives with that device's address. Otherwise the
// directory can only guess: a single paired device of vendor 0x004C whose
// product matches the advertised one, else the connected one among several.
// Guesses are marked unverified.

#include "platform/bluetooth/BluetoothAddress.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Data.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::bluetooth {

struct PairedDevice {
    BluetoothAddress address{};
    bool paired = false;
    std::optional<std::string> alias{};
    std::optional<std::uint16_t> vendorId{};
    std::optional<std::uint16_t> productId{};
    bool connected = false;

    friend bool operator==(const PairedDevice&, const PairedDevice&) = default;
};

struct IdentityMatch {
    PairedDevice device{};
    // True when BlueZ itself tied the advertisement to the device; false for
    // a match by product or by connection.
    bool verified = false;

    friend bool operator==(const IdentityMatch&, const IdentityMatch&) = default;
};

// Drops names that say nothing: absent, empty, "Unknown", or the address
// itself in any case and with ':' or '-' separators.
std::optional<std::string> meaningfulAlias(const std::optional<std::string>& name, const BluetoothAddress& address);

// "bluetooth:v004Cp200Ed0100" → vendor 0x004C, product 0x200E. Only the
// "bluetooth:" source counts (a "usb:" vendor is another numbering).
struct Modalias {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};
std::optional<Modalias> parseModalias(const std::string& text);
// The same for a "usb:v05ACp0265d..." Modalias, whose vendor is numbered by
// the USB implementers (the accessory power sources read both).
std::optional<Modalias> parseUSBModalias(const std::string& text);

// The product identifier of a proximity-pairing advertisement (manufacturer
// data 4C 00 07 <length> <state> <pid low> <pid high> ...), when it has one.
std::optional<std::uint16_t> advertisedProductId(const WexBase::Data& manufacturerData);

class PairedDeviceDirectory {
public:
    virtual ~PairedDeviceDirectory() = default;

    // Every device the stack knows at this address, paired or not.
    virtual std::optional<PairedDevice> device(const BluetoothAddress& address) const = 0;
    // The paired devices, in address order.
    virtual std::vector<PairedDevice> pairedDevices() const = 0;
    virtual WexBase::Cancellable observeChanges(std::function<void()> handler) = 0;

    // The paired device behind an advertisement, by the steps above.
    std::optional<IdentityMatch> identify(const BluetoothAddress& address, const WexBase::Data& manufacturerData) const;
};

// A directory held in memory, for replays and tests. Thread-safe.
class MemoryPairedDeviceDirectory final : public PairedDeviceDirectory {
public:
    MemoryPairedDeviceDirectory();
    ~MemoryPairedDeviceDirectory() override;

    // Adds or replaces the device at its address (the alias passes
    // meaningfulAlias); observers hear of it when the paired set changed.
    void update(PairedDevice device);
    void remove(const BluetoothAddress& address);

    std::optional<PairedDevice> device(const BluetoothAddress& address) const override;
    std::vector<PairedDevice> pairedDevices() const override;
    WexBase::Cancellable observeChanges(std::function<void()> handler) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform::bluetooth
