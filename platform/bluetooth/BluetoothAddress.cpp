#include "platform/bluetooth/BluetoothAddress.hpp"

#include "WexBase/Hex.hpp"

#include <fmt/format.h>

namespace platform::bluetooth {

std::string rawValue(AddressType type) {
    return type == AddressType::random ? "random" : "public";
}

std::optional<AddressType> addressTypeFromRawValue(std::string_view text) {
    if (text == "public") return AddressType::publicAddress;
    if (text == "random") return AddressType::random;
    return std::nullopt;
}

std::optional<BluetoothAddress> BluetoothAddress::fromString(std::string_view text) {
    if (text.size() != 17) return std::nullopt;
    Bytes bytes{};
    for (std::size_t index = 0; index < 6; ++index) {
        const auto offset = index * 3;
        if (index > 0 && text[offset - 1] != ':') return std::nullopt;
        const int high = WexBase::hexDigitValue(text[offset]);
        const int low = WexBase::hexDigitValue(text[offset + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[index] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return BluetoothAddress(bytes);
}

std::string BluetoothAddress::string() const {
    return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", bytes_[0], bytes_[1], bytes_[2], bytes_[3],
                       bytes_[4], bytes_[5]);
}

std::string BluetoothAddress::shortened() const {
    return fmt::format("…:{:02X}:{:02X}", bytes_[4], bytes_[5]);
}

} // namespace platform::bluetooth
