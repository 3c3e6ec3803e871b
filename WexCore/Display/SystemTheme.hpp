#pragma once

// The desktop's appearance: light (raw value 0) or dark (raw value 1); any
// other raw value makes no theme (fromRawValue<SystemTheme>() gives none).

#include "WexFoundation/Records/EnumTable.hpp"

#include <cstdint>
#include <string_view>

namespace WexCore {

enum class SystemTheme : std::int64_t { light = 0, dark = 1 };

// "Light" or "Dark".
constexpr std::string_view description(SystemTheme theme) { return theme == SystemTheme::dark ? "Dark" : "Light"; }

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::SystemTheme> {
    static constexpr std::string_view typeName = "SystemTheme";
    static constexpr EnumCase<WexCore::SystemTheme> cases[] = {
        {WexCore::SystemTheme::light, 0, "light"}, {WexCore::SystemTheme::dark, 1, "dark"}};
};
