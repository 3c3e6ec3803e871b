#pragma once

// The appearance the proximity card is drawn in.
// Stored in the settings as its raw value; another kind or an unknown raw
// value reads as nothing.

#include "WexCore/Preferences/RawEnumSettingsValue.hpp"
#include "WexFoundation/Settings/SettingsKeyValue.hpp"

#include <cstdint>
#include <string_view>
#include <string>

namespace WexCore {

enum class ProxCardAppearance { light, dark };

// "Light" or "Dark" (not localized).
inline std::string description(ProxCardAppearance appearance) { return appearance == ProxCardAppearance::light ? "Light" : "Dark"; }

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::ProxCardAppearance> {
    using E = WexCore::ProxCardAppearance;
    static constexpr std::string_view typeName = "ProxCardAppearance";
    static constexpr EnumCase<E> cases[] = {
        {E::light, 0, "light"},
        {E::dark, 1, "dark"},
    };
};

template <>
struct WexFoundation::SettingsKeyValue<WexCore::ProxCardAppearance> : WexCore::RawEnumSettingsValue<WexCore::ProxCardAppearance> {};
