#pragma once

// Where on screen the proximity platter is placed. The raw values are
// pinned in docs/ARCHITECTURE.md; the preference's default is raw 1 (left).
// Stored in the settings as its raw value; another kind or an unknown raw
// value reads as nothing.

#include "WexCore/Preferences/RawEnumSettingsValue.hpp"
#include "WexFoundation/Settings/SettingsKeyValue.hpp"

#include <cstdint>
#include <string_view>

namespace WexCore {

enum class PlatterPosition { center, left, right };

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::PlatterPosition> {
    using E = WexCore::PlatterPosition;
    static constexpr std::string_view typeName = "PlatterPosition";
    static constexpr EnumCase<E> cases[] = {
        {E::center, 0, "center"},
        {E::left, 1, "left"},
        {E::right, 2, "right"},
    };
};

template <>
struct WexFoundation::SettingsKeyValue<WexCore::PlatterPosition> : WexCore::RawEnumSettingsValue<WexCore::PlatterPosition> {};
