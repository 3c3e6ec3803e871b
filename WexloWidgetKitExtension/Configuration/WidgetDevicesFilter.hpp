#pragma once

// Which devices the Batteries widget shows: all, those of chosen kinds, or
// hand-picked ones. Its text description is the raw value.

#include "platform/intents/AppEnum.hpp"

#include <string>

namespace WexloWidgetKitExtension {

enum class WidgetDevicesFilter { allDevices, byType, specificDevices };

std::string description(WidgetDevicesFilter filter);

} // namespace WexloWidgetKitExtension

template <>
struct platform::intents::AppEnumTraits<WexloWidgetKitExtension::WidgetDevicesFilter> {
    using E = WexloWidgetKitExtension::WidgetDevicesFilter;
    static constexpr std::string_view typeDisplayName = "Devices";
    static constexpr AppEnumCase<E> cases[] = {
        {E::allDevices, "allDevices", "All Devices"},
        {E::byType, "byType", "Device Types"},
        {E::specificDevices, "specificDevices", "Specific Devices"},
    };
};
