#pragma once

// The Bluetooth models of the sound server's devices: the vendor and product
// that the paired-device directory (BlueZ's Modalias) knows for a node's
// address, as PulseAudioOptions::bluetoothModel wants them.
//
// GUARANTEES
// - The directory is made on the first look-up, once, so a process that never
//   sees a Bluetooth audio device never reaches BlueZ. When it cannot be made
//   (no system bus), one error line is logged and every look-up answers
//   nothing.
// - A device answers only when the directory knows both its vendor and its
//   product; an address that does not parse answers nothing.
// - Thread-safe: the sound server's thread calls it.
//
//   auto system = PulseAudioObjectSystem::make({.bluetoothModel = bluezPairedDeviceModels(notifyCenter)});

#include "platform/audio/PulseDeviceModel.hpp"

#include <functional>
#include <memory>

namespace platform::bluetooth {
class PairedDeviceDirectory;
}
namespace platform::notify {
class NotifyCenter;
}

namespace platform::audio {

using PairedDeviceDirectoryFactory = std::function<std::shared_ptr<bluetooth::PairedDeviceDirectory>()>;

BluetoothModelLookup pairedDeviceModels(PairedDeviceDirectoryFactory makeDirectory);

// The look-up over BlueZ on the system bus; its directory posts the pairing
// notification on `notifications` (the process's center).
BluetoothModelLookup bluezPairedDeviceModels(std::shared_ptr<platform::notify::NotifyCenter> notifications);

} // namespace platform::audio
