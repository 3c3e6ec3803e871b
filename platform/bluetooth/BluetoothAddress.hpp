#pragma once

// A Bluetooth device address and the kind of address it is.
//
// The text form is six upper-case hexadecimal pairs separated by colons
// ("AA:BB:CC:DD:EE:FF", most significant byte first), as BlueZ writes it.
// Logs use shortened() so that a whole address never reaches them.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::bluetooth {

// "public" (an identity address from the manufacturer's range) or "random"
// (static or resolvable private), as BlueZ's AddressType property says.
enum class AddressType { publicAddress, random };

std::string rawValue(AddressType type);
std::optional<AddressType> addressTypeFromRawValue(std::string_view text);

class BluetoothAddress {
public:
    using Bytes = std::array<std::uint8_t, 6>;

    BluetoothAddress() = default;
    explicit BluetoothAddress(const Bytes& bytes) : bytes_(bytes) {}

    // Accepts either case; anything but the 17-character colon form gives nullopt.
    static std::optional<BluetoothAddress> fromString(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    std::string string() const;
    // The last two bytes only ("…:EE:FF"): enough to tell devices apart in a
    // log without recording who was near.
    std::string shortened() const;

    friend auto operator<=>(const BluetoothAddress&, const BluetoothAddress&) = default;
    friend bool operator==(const BluetoothAddress&, const BluetoothAddress&) = default;

private:
    Bytes bytes_{};
};

} // namespace platform::bluetooth
