#pragma once

// The identifiers of the actions the user can trigger (keyboard shortcuts,
// scripting commands, the menu-bar interface). Compared exactly.

#include <array>
#include <string_view>

namespace WexCore::ActionIdentifier {

inline constexpr std::string_view showProxCard = "ShowProxCard";
inline constexpr std::string_view connectToNearestDevice = "ConnectToNearestDevice";
inline constexpr std::string_view connectToFavoriteDevice = "ConnectToFavoriteDevice";
inline constexpr std::string_view disconnectFromDevice = "DisconnectFromDevice";
inline constexpr std::string_view showDevicesList = "ShowDevicesList";
inline constexpr std::string_view toggleMicInput = "ToggleMicInput";
inline constexpr std::string_view toggleListeningMode = "ToggleListeningMode";
inline constexpr std::string_view toggleSpatialAudioMode = "ToggleSpatialAudioMode";
inline constexpr std::string_view toggleTrueTone = "ToggleTrueTone";
inline constexpr std::string_view toggleNightShift = "ToggleNightShift";
inline constexpr std::string_view toggleDarkMode = "ToggleDarkMode";
inline constexpr std::string_view showNowPlayingHUD = "ShowNowPlayingHUD";
inline constexpr std::string_view toggleAudioInputLock = "ToggleAudioInputLock";
inline constexpr std::string_view showDesktopWidgets = "ShowDesktopWidgets";
// Opens the Host Swap picker, which moves peripherals (headsets included) between computers.
inline constexpr std::string_view hostSwapPicker = "SwitchMouseOrTrackpadToThisMac";

// Every identifier above, in that order: an identifier added above belongs here too.
inline constexpr std::array<std::string_view, 15> all = {
    showProxCard,       connectToNearestDevice, connectToFavoriteDevice, disconnectFromDevice, showDevicesList,
    toggleMicInput,     toggleListeningMode,    toggleSpatialAudioMode,  toggleTrueTone,       toggleNightShift,
    toggleDarkMode,     showNowPlayingHUD,      toggleAudioInputLock,    showDesktopWidgets,   hostSwapPicker,
};

} // namespace WexCore::ActionIdentifier
