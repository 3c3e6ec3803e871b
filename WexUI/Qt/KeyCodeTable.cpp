/*
 * Translates key presses between Qt's key values and evdev codes by a linear search of one
 * constant table, in which the first match wins. keyCombination() looks up the code and then
 * gathers the modifier bits; keySequence() undoes both steps for display. Several Qt keys can
 * share a code, so a round trip returns the key listed first, not always the one that was pressed.
 * A key without an entry gives an empty result at each step, and callers must check for it.
 * Nothing here changes at run time, so calls may come in any order.
 */
#include "WexUI/Qt/KeyCodeTable.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <utility>

namespace WexUI {
namespace {

// One pairing of the table. A qtKey stands in a single entry, while a code may stand in several:
// KEY_1 belongs to both Key_1 and Key_Exclam.
struct KeyEntry {
    int qtKey;
    std::int64_t code;
};

// The first entry of a code is its unshifted key, the one shown.
constexpr auto kTable = std::to_array<KeyEntry>({
    {Qt::Key_A, KEY_A}, {Qt::Key_B, KEY_B}, {Qt::Key_C, KEY_C}, {Qt::Key_D, KEY_D}, {Qt::Key_E, KEY_E},
    {Qt::Key_F, KEY_F}, {Qt::Key_G, KEY_G}, {Qt::Key_H, KEY_H}, {Qt::Key_I, KEY_I}, {Qt::Key_J, KEY_J},
    {Qt::Key_K, KEY_K}, {Qt::Key_L, KEY_L}, {Qt::Key_M, KEY_M}, {Qt::Key_N, KEY_N}, {Qt::Key_O, KEY_O},
    {Qt::Key_P, KEY_P}, {Qt::Key_Q, KEY_Q}, {Qt::Key_R, KEY_R}, {Qt::Key_S, KEY_S}, {Qt::Key_T, KEY_T},
    {Qt::Key_U, KEY_U}, {Qt::Key_V, KEY_V}, {Qt::Key_W, KEY_W}, {Qt::Key_X, KEY_X}, {Qt::Key_Y, KEY_Y},
    {Qt::Key_Z, KEY_Z},
    {Qt::Key_1, KEY_1}, {Qt::Key_2, KEY_2}, {Qt::Key_3, KEY_3}, {Qt::Key_4, KEY_4}, {Qt::Key_5, KEY_5},
    {Qt::Key_6, KEY_6}, {Qt::Key_7, KEY_7}, {Qt::Key_8, KEY_8}, {Qt::Key_9, KEY_9}, {Qt::Key_0, KEY_0},
    {Qt::Key_F1, KEY_F1}, {Qt::Key_F2, KEY_F2}, {Qt::Key_F3, KEY_F3}, {Qt::Key_F4, KEY_F4},
    {Qt::Key_F5, KEY_F5}, {Qt::Key_F6, KEY_F6}, {Qt::Key_F7, KEY_F7}, {Qt::Key_F8, KEY_F8},
    {Qt::Key_F9, KEY_F9}, {Qt::Key_F10, KEY_F10}, {Qt::Key_F11, KEY_F11}, {Qt::Key_F12, KEY_F12},
    {Qt::Key_F13, KEY_F13}, {Qt::Key_F14, KEY_F14}, {Qt::Key_F15, KEY_F15}, {Qt::Key_F16, KEY_F16},
    {Qt::Key_F17, KEY_F17}, {Qt::Key_F18, KEY_F18}, {Qt::Key_F19, KEY_F19}, {Qt::Key_F20, KEY_F20},
    {Qt::Key_F21, KEY_F21}, {Qt::Key_F22, KEY_F22}, {Qt::Key_F23, KEY_F23}, {Qt::Key_F24, KEY_F24},
    {Qt::Key_Up, KEY_UP}, {Qt::Key_Down, KEY_DOWN}, {Qt::Key_Left, KEY_LEFT}, {Qt::Key_Right, KEY_RIGHT},
    {Qt::Key_Home, KEY_HOME}, {Qt::Key_End, KEY_END}, {Qt::Key_PageUp, KEY_PAGEUP},
    {Qt::Key_PageDown, KEY_PAGEDOWN}, {Qt::Key_Insert, KEY_INSERT}, {Qt::Key_Delete, KEY_DELETE},
    {Qt::Key_Space, KEY_SPACE}, {Qt::Key_Return, KEY_ENTER}, {Qt::Key_Enter, KEY_KPENTER},
    {Qt::Key_Tab, KEY_TAB}, {Qt::Key_Backtab, KEY_TAB},
    {Qt::Key_Minus, KEY_MINUS}, {Qt::Key_Equal, KEY_EQUAL}, {Qt::Key_BracketLeft, KEY_LEFTBRACE},
    {Qt::Key_BracketRight, KEY_RIGHTBRACE}, {Qt::Key_Semicolon, KEY_SEMICOLON},
    {Qt::Key_Apostrophe, KEY_APOSTROPHE}, {Qt::Key_QuoteLeft, KEY_GRAVE}, {Qt::Key_Backslash, KEY_BACKSLASH},
    {Qt::Key_Comma, KEY_COMMA}, {Qt::Key_Period, KEY_DOT}, {Qt::Key_Slash, KEY_SLASH},
    // The shifted symbols of the US layout.
    {Qt::Key_Exclam, KEY_1}, {Qt::Key_At, KEY_2}, {Qt::Key_NumberSign, KEY_3}, {Qt::Key_Dollar, KEY_4},
    {Qt::Key_Percent, KEY_5}, {Qt::Key_AsciiCircum, KEY_6}, {Qt::Key_Ampersand, KEY_7},
    {Qt::Key_Asterisk, KEY_8}, {Qt::Key_ParenLeft, KEY_9}, {Qt::Key_ParenRight, KEY_0},
    {Qt::Key_Underscore, KEY_MINUS}, {Qt::Key_Plus, KEY_EQUAL}, {Qt::Key_BraceLeft, KEY_LEFTBRACE},
    {Qt::Key_BraceRight, KEY_RIGHTBRACE}, {Qt::Key_Colon, KEY_SEMICOLON}, {Qt::Key_QuoteDbl, KEY_APOSTROPHE},
    {Qt::Key_AsciiTilde, KEY_GRAVE}, {Qt::Key_Bar, KEY_BACKSLASH}, {Qt::Key_Less, KEY_COMMA},
    {Qt::Key_Greater, KEY_DOT}, {Qt::Key_Question, KEY_SLASH},
});

// Both directions walk this list, so a modifier added here is translated both ways. Qt modifiers
// that are not listed are dropped: the keypad's Enter arrives with KeypadModifier and still gives
// KEY_KPENTER without flags.
constexpr std::pair<Qt::KeyboardModifier, std::uint64_t> kModifiers[] = {
    {Qt::ShiftModifier, WexCore::KeyCombination::shift},
    {Qt::ControlModifier, WexCore::KeyCombination::control},
    {Qt::AltModifier, WexCore::KeyCombination::option},
    {Qt::MetaModifier, WexCore::KeyCombination::command},
};

} // namespace

// A modifier pressed alone, such as Key_Shift, has no entry and so gives none; the shortcut
// recorder relies on this to keep waiting for the rest of the chord.
std::optional<std::int64_t> evdevKeyCode(int qtKey) {
    const auto found = std::find_if(kTable.begin(), kTable.end(), [&](const KeyEntry& entry) { return entry.qtKey == qtKey; });
    if (found == kTable.end()) return std::nullopt;
    return found->code;
}

// The order of the table decides here. KEY_TAB is listed for Key_Tab and then Key_Backtab, so
// Key_Tab is returned; moving the shifted symbols above the plain keys would make KEY_1 come back
// as '!'.
std::optional<int> qtKeyForEvdevCode(std::int64_t keyCode) {
    const auto found = std::find_if(kTable.begin(), kTable.end(), [&](const KeyEntry& entry) { return entry.code == keyCode; });
    if (found == kTable.end()) return std::nullopt;
    return found->qtKey;
}

// Shift+1 arrives as Key_Exclam with ShiftModifier and becomes KEY_1 (2) with the shift bit. Shift
// stays in the flags although the symbol already implied it, so keySequence() can show Shift+1
// again.
std::optional<WexCore::KeyCombination> keyCombination(int qtKey, Qt::KeyboardModifiers modifiers) {
    const auto code = evdevKeyCode(qtKey);
    if (!code) return std::nullopt;
    std::uint64_t flags = 0;
    for (const auto& [modifier, bit] : kModifiers) {
        if (modifiers.testFlag(modifier)) flags |= bit;
    }
    return WexCore::KeyCombination::make(*code, flags);
}

QKeySequence keySequence(const WexCore::KeyCombination& combination) {
    const auto key = qtKeyForEvdevCode(combination.keyCode);
    if (!key) return {};
    Qt::KeyboardModifiers modifiers;
    for (const auto& [modifier, bit] : kModifiers) {
        // Bits of modifierFlags that match no entry of kModifiers are ignored, so they don't show.
        if (combination.modifierFlags & bit) modifiers |= modifier;
    }
    // Key and modifiers are packed into a single chord, so the sequence has a length of one.
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(*key)));
}

} // namespace WexUI
