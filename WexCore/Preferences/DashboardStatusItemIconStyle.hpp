#pragma once

// The icon of the menu-bar status item.
// Stored in the settings as its raw value; another kind or an unknown raw
// value reads as nothing.

#include "WexCore/Preferences/RawEnumSettingsValue.hpp"
#include "WexFoundation/Settings/SettingsKeyValue.hpp"

#include <cstdint>
#include <string_view>

namespace WexCore {

enum class DashboardStatusItemIconStyle { noIcon, app, connectedHeadset, favoriteHeadset, hostBattery, appClassic };

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::DashboardStatusItemIconStyle> {
    using E = WexCore::DashboardStatusItemIconStyle;
    static constexpr std::string_view typeName = "DashboardStatusItemIconStyle";
    static constexpr EnumCase<E> cases[] = {
        {E::noIcon, 0, "noIcon"},
        {E::app, 1, "app"},
        {E::connectedHeadset, 2, "connectedHeadset"},
        {E::favoriteHeadset, 3, "favoriteHeadset"},
        {E::hostBattery, 4, "hostBattery"},
        {E::appClassic, 5, "appClassic"},
    };
};

template <>
struct WexFoundation::SettingsKeyValue<WexCore::DashboardStatusItemIconStyle> : WexCore::RawEnumSettingsValue<WexCore::DashboardStatusItemIconStyle> {};
