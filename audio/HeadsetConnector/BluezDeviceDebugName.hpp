#pragma once

// The log name of a Bluetooth device in the headset connection service's
// lines: "<alias> (<address>)", the address alone without an alias, and
// "<no name>" without either.

#include "platform/bluetooth/BluezRecords.hpp"

#include <string>

namespace WexAudio {

std::string debugName(const platform::bluetooth::BluezDevice& device);

} // namespace WexAudio
