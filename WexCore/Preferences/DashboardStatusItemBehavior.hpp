#pragma once

// What a click on the menu-bar status item does.
// Stored in the settings as its raw value; another kind or an unknown raw
// value reads as nothing.

#include "WexCore/Preferences/RawEnumSettingsValue.hpp"
#include "WexFoundation/Settings/SettingsKeyValue.hpp"

#include <cstdint>
#include <string_view>

namespace WexCore {

enum class DashboardStatusItemBehavior { showDeviceList, connectToFavoriteHeadset };

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::DashboardStatusItemBehavior> {
    using E = WexCore::DashboardStatusItemBehavior;
    static constexpr std::string_view typeName = "DashboardStatusItemBehavior";
    static constexpr EnumCase<E> cases[] = {
        {E::showDeviceList, 0, "showDeviceList"},
        {E::connectToFavoriteHeadset, 1, "connectToFavoriteHeadset"},
    };
};

template <>
struct WexFoundation::SettingsKeyValue<WexCore::DashboardStatusItemBehavior> : WexCore::RawEnumSettingsValue<WexCore::DashboardStatusItemBehavior> {};
