#include "WexFoundation/Settings/SettingsKey.hpp"

// The constants, allKeys() and isSecureName() are written from the settings
// table into the build tree (SettingsKeyTable.cpp).

namespace WexFoundation {

std::string SettingsKey::description() const {
    return "SettingsKey(rawValue: \"" + rawValue + "\", secure: " + (secure ? "true" : "false") + ")";
}

} // namespace WexFoundation
