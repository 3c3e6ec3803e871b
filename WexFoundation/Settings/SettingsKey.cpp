#include "WexFoundation/Settings/SettingsKey.hpp"

namespace WexFoundation {

const SettingsKey SettingsKey::scriptingEnabled("scriptingEnabled", true);

std::string SettingsKey::description() const {
    return "SettingsKey(rawValue: \"" + rawValue + "\", secure: " + (secure ? "true" : "false") + ")";
}

bool SettingsKey::isSecureName(const std::string& rawValue) { return rawValue == scriptingEnabled.rawValue; }

} // namespace WexFoundation
