/*
 * Holds the table of built-in shortcuts and converts a shortcut to and from its keyed form. The
 * table serves three ends: it supplies the defaults, backs the named accessors by position, and
 * decides during decoding whether a stored action is supported. The key combination is nested as
 * data made by KeyCombination, whose errors are turned into decoding errors here.
 */
#include "WexCore/Preferences/KeyboardShortcut.hpp"

#include "WexCore/Preferences/ActionIdentifiers.hpp"
#include "WexCore/Preferences/CoreLocalization.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Coding/DecodingError.hpp"

#include <algorithm>

namespace WexCore {

namespace {

namespace ShortcutKeys = KeyboardShortcutKey;
namespace ShortcutActions = ActionIdentifier;

// Passes no combination, so the constructor leaves isConfigured false, and isSupported keeps its
// default of true.
KeyboardShortcut builtInShortcut(const char* key, std::string_view action) {
    return KeyboardShortcut(key, std::string(action));
}

} // namespace

const std::vector<KeyboardShortcut>& KeyboardShortcut::defaultShortcuts() {
    // Built on the first call and kept until the program ends, so the references handed out by the
    // accessors stay valid. The initialisation of a local static is thread-safe. The order
    // matters: the accessors below use fixed positions, so insert new entries at the end or adjust
    // the indexes.
    static const std::vector<KeyboardShortcut> table = {
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutShowProxCard, ShortcutActions::showProxCard),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutShowDevices, ShortcutActions::showDevicesList),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutConnectToNearestDevice, ShortcutActions::connectToNearestDevice),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutConnectToFavoriteDevice, ShortcutActions::connectToFavoriteDevice),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutDisconnectDevice, ShortcutActions::disconnectFromDevice),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutToggleMicInputEnabled, ShortcutActions::toggleMicInput),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutToggleListeningMode, ShortcutActions::toggleListeningMode),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutToggleSpatialAudioMode, ShortcutActions::toggleSpatialAudioMode),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutSwitchMouseOrTrackpadToThisMac, ShortcutActions::hostSwapPicker),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutShowDesktopWidgets, ShortcutActions::showDesktopWidgets),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutToggleTrueTone, ShortcutActions::toggleTrueTone),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutToggleNightShift, ShortcutActions::toggleNightShift),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutToggleDarkMode, ShortcutActions::toggleDarkMode),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutShowNowPlayingHUD, ShortcutActions::showNowPlayingHUD),
        builtInShortcut(ShortcutKeys::KEY_KeyboardShortcutToggleAudioInputLock, ShortcutActions::toggleAudioInputLock),
    };
    return table;
}

// These positions must match the table, counted from zero: the entry for disconnecting is the
// fifth, hence index 4.
const KeyboardShortcut& KeyboardShortcut::showProxCard() { return defaultShortcuts()[0]; }
const KeyboardShortcut& KeyboardShortcut::showDevicesList() { return defaultShortcuts()[1]; }
const KeyboardShortcut& KeyboardShortcut::disconnectFromDevice() { return defaultShortcuts()[4]; }
const KeyboardShortcut& KeyboardShortcut::showNowPlayingHUD() { return defaultShortcuts()[13]; }
const KeyboardShortcut& KeyboardShortcut::toggleAudioInputLock() { return defaultShortcuts()[14]; }

std::string KeyboardShortcut::title() const { return KeyboardShortcutsLocalizedString(key); }

// isSupported is not written, because decode() works it out from the current table. A stored
// action can thus change its support when the table does.
void KeyboardShortcut::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("key", key);
    encoder.encode("actionIdentifier", actionIdentifier);
    encoder.encode("ic", isConfigured);
    // Written even without a combination, as an archive that holds none, because decode() requires
    // this field to be present.
    encoder.encode("shortcutData", KeyCombination::archive(shortcut));
}

KeyboardShortcut KeyboardShortcut::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    KeyboardShortcut shortcut;
    shortcut.key = decoder.decode<std::string>("key");
    shortcut.actionIdentifier = decoder.decode<std::string>("actionIdentifier");
    const auto data = decoder.decode<WexFoundation::Data>("shortcutData");
    try {
        shortcut.shortcut = KeyCombination::unarchive(data);
    } catch (const WexFoundation::Error& error) {
        // Rethrown as a decoding error with the coding path, so callers handle one kind of failure
        // and can tell which element was corrupt.
        throw WexFoundation::Coding::DecodingError(WexFoundation::Coding::DecodingError::Kind::dataCorrupted,
                                                   decoder.codingPath(),
                                                   "The shortcut data cannot be read: " + error.errorDescription());
    }
    // Stays empty when "ic" is absent or of the wrong type. The error is swallowed on purpose, so
    // a bad flag does not cost the user the whole shortcut.
    std::optional<bool> configured;
    try {
        configured = decoder.decodeIfPresent<bool>("ic");
    } catch (const WexFoundation::Coding::DecodingError&) {
    }
    // A stored flag wins: false stays false even beside a recorded combination. Without a flag, a
    // combination gives true and none gives false.
    shortcut.isConfigured = configured.value_or(shortcut.shortcut.has_value());
    const auto& table = defaultShortcuts();
    // Compares the action alone, so a shortcut with an unfamiliar key still counts as supported
    // when its action is in the table.
    shortcut.isSupported = std::any_of(table.begin(), table.end(), [&](const KeyboardShortcut& builtIn) {
        return builtIn.actionIdentifier == shortcut.actionIdentifier;
    });
    return shortcut;
}

} // namespace WexCore

// Folds in the same five fields that the defaulted equality compares, so equal shortcuts hash
// alike. A missing combination adds 0. A field left out of the equality must stay out of here as
// well.
std::size_t std::hash<WexCore::KeyboardShortcut>::operator()(const WexCore::KeyboardShortcut& shortcut) const noexcept {
    std::size_t hash = std::hash<std::string>{}(shortcut.key);
    hash = hash * 31 + std::hash<std::string>{}(shortcut.actionIdentifier);
    hash = hash * 31 + std::hash<bool>{}(shortcut.isConfigured);
    hash = hash * 31 + (shortcut.shortcut ? std::hash<WexCore::KeyCombination>{}(*shortcut.shortcut) : 0);
    return hash * 31 + std::hash<bool>{}(shortcut.isSupported);
}
