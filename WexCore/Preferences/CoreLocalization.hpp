#pragma once

// The core framework's localization helpers.

#include "WexFoundation/Localization/Bundle.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace WexCore {

// The key's text in the localization bundle; the built-in shortcut's English
// title when there is no translation, and the key itself for keys outside
// the shortcut table.
std::string KeyboardShortcutsLocalizedString(std::string_view key);

// The display text of an alert sound: a system sound is looked up in the
// system sounds' table "AlertSounds" (the name unchanged when there is no
// such bundle), any other in the localization bundle. The name stands where
// there is no translation.
std::string SoundNameLocalizedString(std::string_view name, bool isSystemSound,
                                     std::shared_ptr<const WexFoundation::Bundle> systemSounds = nullptr);

// The core framework's own bundle (text domain "WexCore"), found once.
std::shared_ptr<const WexFoundation::Bundle> wexCoreBundle();

} // namespace WexCore
