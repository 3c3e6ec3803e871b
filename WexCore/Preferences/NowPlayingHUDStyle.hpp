#pragma once

// The size of the now-playing HUD; stored as its raw text only.
// Stored in the settings as its raw value; another kind or an unknown raw
// value reads as nothing.

#include "WexCore/Preferences/RawEnumSettingsValue.hpp"
#include "WexFoundation/Settings/SettingsKeyValue.hpp"

#include <cstdint>
#include <string_view>

namespace WexCore {

enum class NowPlayingHUDStyle { compact, large };

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::NowPlayingHUDStyle> {
    using E = WexCore::NowPlayingHUDStyle;
    static constexpr std::string_view typeName = "NowPlayingHUDStyle";
    static constexpr EnumCase<E, std::string_view> cases[] = {
        {E::compact, "compact", "compact"},
        {E::large, "large", "large"},
    };
};

template <>
struct WexFoundation::SettingsKeyValue<WexCore::NowPlayingHUDStyle> : WexCore::RawEnumSettingsValue<WexCore::NowPlayingHUDStyle> {};
