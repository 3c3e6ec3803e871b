#pragma once

// Opens the desktop's Bluetooth settings: a fixed argument vector by the
// desktop ($XDG_CURRENT_DESKTOP), run without a shell. Linux has no page per
// application, so the privacy page is the Bluetooth page too.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexCore {

struct SystemSettingsLauncher {
    // The command for a desktop list ("ubuntu:GNOME", "KDE"); none for a
    // desktop without a known Bluetooth page.
    static std::optional<std::vector<std::string>> bluetoothSettingsCommand(std::string_view desktops);
    // Starts the command for this session's desktop; false when there is
    // none or it does not start (logged by the caller).
    static bool openBluetoothSettings();
};

} // namespace WexCore
