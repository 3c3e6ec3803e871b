/*
 * Text goes through one address parser, so both text conversions read a given input alike, while
 * bytes from a client skip the parser and are checked only for length.
 */
#include "classic-service/Peers/AddressConversions.hpp"

#include "WexClassic/Records/LogPrivacy.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

#include <algorithm>

namespace ClassicPeerAgent {

WexBase::Data bluetoothAddressData(std::string_view text) {
    return WexFoundation::WCBluetoothAddress(text).dataRepresentation();
}

std::string normalizedBluetoothAddressString(std::string_view text) {
    return WexFoundation::WCBluetoothAddress(text).ioBluetoothRepresentation();
}

std::string bluetoothDescriptionForLogs(const WexBase::Data& address) { return WexClassic::privateAddress(address); }

std::optional<platform::bluetooth::BluetoothAddress> exactBluetoothAddress(const WexBase::Data& address) {
    // The check must precede the copy: the destination has a fixed size, which more bytes would
    // overrun.
    if (address.size() != 6) return std::nullopt;
    platform::bluetooth::BluetoothAddress::Bytes bytes{};
    std::copy(address.begin(), address.end(), bytes.begin());
    return platform::bluetooth::BluetoothAddress(bytes);
}

} // namespace ClassicPeerAgent
