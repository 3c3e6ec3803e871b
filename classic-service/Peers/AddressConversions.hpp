#pragma once

// An accessory's address as six bytes of data, from any text form, and back.

#include "platform/bluetooth/BluetoothAddress.hpp"
#include "WexBase/Data.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace ClassicPeerAgent {

// Colon, dash or undivided twelve-digit text, either case, as six bytes;
// text that does not parse gives FF FF FF FF FF FF (the unknown address).
WexBase::Data bluetoothAddressData(std::string_view text);
// The parsed address in dash form ("aa-bb-cc-dd-ee-ff").
std::string normalizedBluetoothAddressString(std::string_view text);
// The address for a log line: its last two bytes only ("…:ee:ff").
std::string bluetoothDescriptionForLogs(const WexBase::Data& address);

// The address that exactly six bytes of client data name; none for any
// other length.
std::optional<platform::bluetooth::BluetoothAddress> exactBluetoothAddress(const WexBase::Data& address);

} // namespace ClassicPeerAgent
