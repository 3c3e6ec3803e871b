#pragma once

// Qt's keys and evdev's key codes, both ways, through one table: letters,
// digits, F1-F24, arrows, the navigation and editing keys, Space, Return,
// Tab and the punctuation of the US layout. A shifted symbol (Qt reports
// Shift+1 as '!') is the code of the key that carries it. Keys outside the
// table have no code.
//
//   const auto combination = keyCombination(Qt::Key_K, Qt::ControlModifier); // KEY_K (37), control
//   label->setText(keySequence(*combination).toString(QKeySequence::NativeText));

#include "WexCore/Preferences/KeyCombination.hpp"

#include <QKeySequence>

#include <cstdint>
#include <optional>

namespace WexUI {

// The evdev code of a Qt key; none outside the table.
std::optional<std::int64_t> evdevKeyCode(int qtKey);
// The Qt key of an evdev code (the unshifted one); none outside the table.
std::optional<int> qtKeyForEvdevCode(std::int64_t keyCode);

// The combination of a key press; none for a key outside the table.
// Shift, Control, Alt and Super become shift, control, option and command.
std::optional<WexCore::KeyCombination> keyCombination(int qtKey, Qt::KeyboardModifiers modifiers);
// The key sequence that shows a combination; empty for one outside the table.
QKeySequence keySequence(const WexCore::KeyCombination& combination);

} // namespace WexUI
