/*
 * Maps tabs to their identifiers and back; the reverse lookup searches with the forward one, so
 * the switch is the single table of names.
 */
#include "Wexlo/Settings/SettingsTab.hpp"

namespace Wexlo {

std::string_view identifier(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general: return "general";
    case SettingsTab::proximity: return "proximity";
    case SettingsTab::nowplaying: return "nowplaying";
    case SettingsTab::devices: return "devices";
    case SettingsTab::audio: return "audio";
    case SettingsTab::shortcuts: return "shortcuts";
    case SettingsTab::widgets: return "widgets";
    case SettingsTab::advanced: return "advanced";
    }
    // Reached only by a value cast from outside the enumerators.
    return {};
}

std::optional<SettingsTab> settingsTab(std::string_view text) {
    for (const auto tab : allSettingsTabs) {
        if (identifier(tab) == text) return tab;
    }
    return std::nullopt;
}

} // namespace Wexlo
