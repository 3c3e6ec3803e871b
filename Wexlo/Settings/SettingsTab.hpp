#pragma once
// The tabs of the settings window, in display order, each named by the
// identifier its tab item carries. Identifiers match exactly: "Widgets" is
// no tab.
//
//   if (auto tab = settingsTab("widgets")) select(*tab);
#include <array>
#include <optional>
#include <string_view>

namespace Wexlo {

enum class SettingsTab { general, proximity, nowplaying, devices, audio, shortcuts, widgets, advanced };

inline constexpr std::array<SettingsTab, 8> allSettingsTabs{
    SettingsTab::general, SettingsTab::proximity, SettingsTab::nowplaying, SettingsTab::devices,
    SettingsTab::audio,   SettingsTab::shortcuts, SettingsTab::widgets,    SettingsTab::advanced};

// The tab's identifier ("general" ... "advanced").
std::string_view identifier(SettingsTab tab);
// The tab whose identifier is exactly `text` (case-sensitive); none for any other text.
std::optional<SettingsTab> settingsTab(std::string_view text);

} // namespace Wexlo
