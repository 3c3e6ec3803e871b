#pragma once

// The upper-case address texts that name a headset to the plug-in and to
// the sound server.

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

#include <string>

namespace WexAudio {

// "00:1A:7D:DA:71:13".
std::string upperCasedColonText(const WexFoundation::WCBluetoothAddress& address);
// "00-1A-7D-DA-71-13" followed by the suffix (":output", ":input"): the UID
// of a Bluetooth headset's audio device.
std::string headsetDeviceUID(const WexFoundation::WCBluetoothAddress& address, const std::string& suffix);

} // namespace WexAudio
