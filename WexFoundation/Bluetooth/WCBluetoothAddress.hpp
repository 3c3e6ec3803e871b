#pragma once

// The one Bluetooth device address type of the system: six bytes with their
// dash text (handed to the classic stack), colon text (the description) and
// three low-order bytes (the short form advertisements and stored device
// descriptions carry). A value computed from its bytes or text alone (no
// process-wide state); every operation may be called from any thread.
//
//   const WCBluetoothAddress address("AA-BB-CC-DD-EE-FF");
//   address.stringRepresentation();      // "aa:bb:cc:dd:ee:ff"
//   address == WCBluetoothAddress::invalid();   // false; true for text that does not parse

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace WexFoundation {

class WCBluetoothAddress {
public:
    // Stores the bytes unchanged (any length); the texts are empty unless
    // there are exactly six bytes.
    explicit WCBluetoothAddress(const Data& bytes);
    // Parses colon, dash or dot separated text or twelve bare hexadecimal
    // digits; text that does not parse gives the unknown address (== invalid()).
    explicit WCBluetoothAddress(std::string_view string);
    // Absent text gives an absent address.
    static std::optional<WCBluetoothAddress> fromOptionalString(const std::optional<std::string>& string);

    // The address FF:FF:FF:FF:FF:FF that stands for "no address".
    static const WCBluetoothAddress& invalid();
    // Six bytes from the system's random source; no bit is forced.
    static WCBluetoothAddress random();
    // True when the text parses to six bytes.
    static bool isValidMACAddress(std::string_view string);

    const Data& dataRepresentation() const { return dataRepresentation_; }
    const std::string& ioBluetoothRepresentation() const { return ioBluetoothRepresentation_; }
    const std::string& stringRepresentation() const { return stringRepresentation_; }
    const Data& lsb() const { return lsb_; }
    const std::string& description() const { return stringRepresentation_; }

    friend bool operator==(const WCBluetoothAddress&, const WCBluetoothAddress&) = default;

    // Keyed form: "dataRepresentation", "ioBluetoothRepresentation",
    // "stringRepresentation", "lsb". Decoding keeps the four stored fields as
    // they are, unchecked (stored records rely on it).
    void encode(Coding::KeyedEncoder& encoder) const;
    static WCBluetoothAddress decode(Coding::KeyedDecoder& decoder);

private:
    friend struct Coding::RecordFields<WCBluetoothAddress>;

    static WCBluetoothAddress parsing(std::string_view string);
    WCBluetoothAddress(Data data, std::string dash, std::string colon, Data lsb)
        : dataRepresentation_(std::move(data)), ioBluetoothRepresentation_(std::move(dash)),
          stringRepresentation_(std::move(colon)), lsb_(std::move(lsb)) {}

    Data dataRepresentation_;
    std::string ioBluetoothRepresentation_;
    std::string stringRepresentation_;
    Data lsb_;
};

// Byte-string and text operations behind the address; the registry, battery
// alerts and the classic client call them directly.

// FF FF FF FF FF FF.
const Data& bluetoothAddrUnknown();
// Bytes 3 to 5 of six or more bytes; FF FF FF for anything shorter (a short
// string holds no complete address, so it has no low-order bytes of its own).
Data bluetoothAddressLSB(const Data& bytes);
// Exactly six bytes as lower-case hexadecimal pairs joined by the separator;
// absent for any other length.
std::optional<std::string> formattedMACAddress(const Data& bytes, std::string_view separator);
// The six bytes the text names, or absent when it does not parse.
std::optional<Data> macAddressData(std::string_view text);

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::WCBluetoothAddress> {
    std::size_t operator()(const WexFoundation::WCBluetoothAddress& address) const noexcept;
};
