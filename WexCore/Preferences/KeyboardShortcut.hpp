#pragma once

// One keyboard shortcut of the user's list: its localization key (also its
// identity in the list), the action it runs, whether the user added it, the
// recorded key combination and whether its action is one of the built-in
// table's.
//
// Keyed form: "key", "actionIdentifier", "ic" (isConfigured) and
// "shortcutData" (the combination's archive, KeyCombination.hpp). Decoding
// takes a missing or unreadable "ic" as "a combination is recorded" and
// works isSupported out from the built-in table.

#include "WexCore/Preferences/KeyCombination.hpp"

#include "WexFoundation/Coding/Forward.hpp"

#include <optional>
#include <string>
#include <vector>

namespace WexCore {

struct KeyboardShortcut {
    std::string key;
    std::string actionIdentifier;
    bool isConfigured = false;
    std::optional<KeyCombination> shortcut;
    bool isSupported = true;

    KeyboardShortcut() = default;
    // Configured exactly when a combination is given.
    KeyboardShortcut(std::string key, std::string actionIdentifier, std::optional<KeyCombination> shortcut = std::nullopt,
                     bool isSupported = true)
        : key(std::move(key)), actionIdentifier(std::move(actionIdentifier)), isConfigured(shortcut.has_value()),
          shortcut(shortcut), isSupported(isSupported) {}

    bool hasKeyCombinationSet() const { return isConfigured && shortcut.has_value(); }
    bool isSupportedByHost() const { return true; }
    // The localized title of key.
    std::string title() const;

    // The fifteen built-in shortcuts, none configured, in table order.
    static const std::vector<KeyboardShortcut>& defaultShortcuts();
    static const KeyboardShortcut& showProxCard();
    static const KeyboardShortcut& showDevicesList();
    static const KeyboardShortcut& disconnectFromDevice();
    static const KeyboardShortcut& showNowPlayingHUD();
    static const KeyboardShortcut& toggleAudioInputLock();

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static KeyboardShortcut decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;
};

// The localization keys of the built-in shortcuts.
namespace KeyboardShortcutKey {
inline constexpr const char* KEY_KeyboardShortcutShowProxCard = "KEYBOARD_SHORTCUT_SHOW_PROX_CARD";
inline constexpr const char* KEY_KeyboardShortcutShowDevices = "KEYBOARD_SHORTCUT_SHOW_DEVICES";
inline constexpr const char* KEY_KeyboardShortcutConnectToNearestDevice = "KEYBOARD_SHORTCUT_CONNECT_TO_NEAREST_DEVICE";
inline constexpr const char* KEY_KeyboardShortcutConnectToFavoriteDevice = "KEYBOARD_SHORTCUT_CONNECT_TO_FAVORITE_DEVICE";
inline constexpr const char* KEY_KeyboardShortcutDisconnectDevice = "KEYBOARD_SHORTCUT_DISCONNECT_DEVICE";
inline constexpr const char* KEY_KeyboardShortcutToggleMicInputEnabled = "KEYBOARD_SHORTCUT_TOGGLE_MIC_INPUT_ENABLED";
inline constexpr const char* KEY_KeyboardShortcutToggleListeningMode = "KEYBOARD_SHORTCUT_TOGGLE_LISTENING_MODE";
inline constexpr const char* KEY_KeyboardShortcutToggleSpatialAudioMode = "KEYBOARD_SHORTCUT_TOGGLE_SPATIAL_AUDIO_MODE";
inline constexpr const char* KEY_KeyboardShortcutSwitchMouseOrTrackpadToThisMac =
    "KEYBOARD_SHORTCUT_SWITCH_MOUSE_OR_TRACKPAD_TO_THIS_MAC";
inline constexpr const char* KEY_KeyboardShortcutShowDesktopWidgets = "KEYBOARD_SHORTCUT_SHOW_DESKTOP_WIDGETS";
inline constexpr const char* KEY_KeyboardShortcutToggleTrueTone = "KEYBOARD_SHORTCUT_TOGGLE_TRUE_TONE";
inline constexpr const char* KEY_KeyboardShortcutToggleNightShift = "KEYBOARD_SHORTCUT_TOGGLE_NIGHT_SHIFT";
inline constexpr const char* KEY_KeyboardShortcutToggleDarkMode = "KEYBOARD_SHORTCUT_TOGGLE_DARK_MODE";
inline constexpr const char* KEY_KeyboardShortcutShowNowPlayingHUD = "KEYBOARD_SHORTCUT_SHOW_NOW_PLAYING_HUD";
inline constexpr const char* KEY_KeyboardShortcutToggleAudioInputLock = "KEYBOARD_SHORTCUT_TOGGLE_AUDIO_INPUT_LOCK";
} // namespace KeyboardShortcutKey

} // namespace WexCore

template <>
struct std::hash<WexCore::KeyboardShortcut> {
    std::size_t operator()(const WexCore::KeyboardShortcut& shortcut) const noexcept;
};
