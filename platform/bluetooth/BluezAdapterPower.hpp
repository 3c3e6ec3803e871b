#pragma once

// Switches this computer's Bluetooth on: BlueZ's first adapter (by object
// path) gets Powered = true (org.freedesktop.DBus.Properties.Set). BlueZ
// refuses while a radio switch blocks the adapter (rfkill), and polkit may
// refuse the caller.
//
//   powerOnFirstAdapter(*bluez, [](const std::optional<std::string>& failure) { if (failure) say(*failure); });

#include <functional>
#include <optional>
#include <string>

namespace platform::bluetooth {

class BluezObjectManager;

// done runs once, on the bus thread, with none on success or why it failed
// (no adapter, the call's error).
void powerOnFirstAdapter(BluezObjectManager& bluez, std::function<void(const std::optional<std::string>& failure)> done);

} // namespace platform::bluetooth
