#include "WexFoundation/Settings/SettingsScope.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"

namespace WexFoundation {

const SettingsScope& SettingsScope::appGroup() {
    static const SettingsScope scope = group(wexloAppGroupIdentifier());
    return scope;
}

const std::string* SettingsScope::suiteName() const {
    const auto* group = std::get_if<Group>(&value_);
    return group ? &group->name : nullptr;
}

std::string SettingsScope::description() const {
    switch (position()) {
    case 0: return "Standard";
    case 1: return "App Group";
    default: return "iCloud";
    }
}

} // namespace WexFoundation
