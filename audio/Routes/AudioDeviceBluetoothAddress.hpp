#pragma once

// The Bluetooth address behind an audio device: only Bluetooth and
// Bluetooth LE devices have one, parsed from the UID's first ":" part as six
// dash-separated hexadecimal bytes ("AA-BB-CC-DD-EE-FF:output").
//
// GUARANTEES
// - Found addresses are kept per object ID in the cache of the device's pool
//   (one per audio object system), under a lock; a hit answers without
//   reading the UID. Failed look-ups are never
//   kept, so the next call parses again. The cache never forgets an entry:
//   a device whose UID changes under the same ID keeps its first address.
// - Callable from any thread.
//
//   if (auto bytes = bluetoothAddress(*device)) route(WCBluetoothAddress(*bytes));

#include "WexBase/Data.hpp"

#include <optional>
#include <string_view>

namespace WexAudio {

class AudioDevice;

// The six bytes of a Bluetooth device's UID; nothing for five or seven
// groups, an empty group or one that is not a hexadecimal byte.
std::optional<WexBase::Data> bluetoothAddressFromUID(std::string_view uid);

// The device's address; nothing for any transport but Bluetooth and Bluetooth LE.
std::optional<WexBase::Data> bluetoothAddress(const AudioDevice& device);

} // namespace WexAudio
