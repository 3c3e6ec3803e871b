#pragma once

// How Host Swap reaches the other Mac; coded and stored as the integer.
// Stored in the settings as its raw value; another kind or an unknown raw
// value reads as nothing.

#include "WexCore/Preferences/RawEnumSettingsValue.hpp"
#include "WexFoundation/Settings/SettingsKeyValue.hpp"

#include <cstdint>
#include <string_view>

namespace WexCore {

enum class HostSwapTransportType { network, bluetooth };

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::HostSwapTransportType> {
    using E = WexCore::HostSwapTransportType;
    static constexpr std::string_view typeName = "HostSwapTransportType";
    static constexpr EnumCase<E> cases[] = {
        {E::network, 0, "network"},
        {E::bluetooth, 1, "bluetooth"},
    };
};

template <>
struct WexFoundation::SettingsKeyValue<WexCore::HostSwapTransportType> : WexCore::RawEnumSettingsValue<WexCore::HostSwapTransportType> {};
