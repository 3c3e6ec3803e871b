/*
 * Looks up display texts with a fallback chosen beforehand, so a missing translation still yields
 * something to show. Shortcut keys fall back on a fixed English table and sound names on
 * themselves; both normally go to the shared localization bundle, except system sounds, which use
 * the bundle the caller passes.
 */
#include "WexCore/Preferences/CoreLocalization.hpp"

#include <array>
#include <utility>

namespace WexCore {

namespace {

// The English titles of the built-in shortcuts, by localization key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> shortcutTitles = {{
    {"KEYBOARD_SHORTCUT_SHOW_PROX_CARD", "Show status window"},
    {"KEYBOARD_SHORTCUT_SHOW_DEVICES", "Show Dashboard"},
    {"KEYBOARD_SHORTCUT_CONNECT_TO_NEAREST_DEVICE", "Connect to nearest device"},
    {"KEYBOARD_SHORTCUT_CONNECT_TO_FAVORITE_DEVICE", "Connect to favorite device"},
    {"KEYBOARD_SHORTCUT_DISCONNECT_DEVICE", "Disconnect headset"},
    {"KEYBOARD_SHORTCUT_TOGGLE_MIC_INPUT_ENABLED", "Toggle mic input"},
    {"KEYBOARD_SHORTCUT_TOGGLE_LISTENING_MODE", "Switch listening modes"},
    {"KEYBOARD_SHORTCUT_TOGGLE_SPATIAL_AUDIO_MODE", "Switch Spatial Audio Modes"},
    {"KEYBOARD_SHORTCUT_SWITCH_MOUSE_OR_TRACKPAD_TO_THIS_MAC", "Host Swap"},
    {"KEYBOARD_SHORTCUT_SHOW_DESKTOP_WIDGETS", "Show Desktop Widgets"},
    {"KEYBOARD_SHORTCUT_TOGGLE_TRUE_TONE", "Toggle True Tone"},
    {"KEYBOARD_SHORTCUT_TOGGLE_NIGHT_SHIFT", "Toggle Night Light"},
    {"KEYBOARD_SHORTCUT_TOGGLE_DARK_MODE", "Toggle Dark Mode"},
    {"KEYBOARD_SHORTCUT_SHOW_NOW_PLAYING_HUD", "Show Now Playing HUD"},
    {"KEYBOARD_SHORTCUT_TOGGLE_AUDIO_INPUT_LOCK", "Toggle Audio Input Lock"},
}};

} // namespace

std::string KeyboardShortcutsLocalizedString(std::string_view key) {
    // The key is the starting fallback and gives way only to a table match:
    // KEYBOARD_SHORTCUT_TOGGLE_NIGHT_SHIFT falls back on "Toggle Night Light", an unlisted key on
    // itself.
    std::string_view fallback = key;
    for (const auto& [tableKey, title] : shortcutTitles) {
        if (tableKey == key) fallback = title;
    }
    return WexFoundation::Bundle::localizationBundle()->localizedString(key, fallback);
}

std::string SoundNameLocalizedString(std::string_view name, bool isSystemSound,
                                     std::shared_ptr<const WexFoundation::Bundle> systemSounds) {
    // System sounds never reach the localization bundle, even when systemSounds is null; for other
    // sounds that argument is ignored.
    if (isSystemSound) return systemSounds ? systemSounds->localizedString(name, name) : std::string(name);
    return WexFoundation::Bundle::localizationBundle()->localizedString(name, name);
}

std::shared_ptr<const WexFoundation::Bundle> wexCoreBundle() {
    // The result of the first lookup is kept for the whole process, so a bundle installed later is
    // not picked up.
    static const std::shared_ptr<const WexFoundation::Bundle> bundle = WexFoundation::Bundle::installed("WexCore");
    return bundle;
}

} // namespace WexCore
