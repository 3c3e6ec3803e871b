#pragma once

// The device kinds a widget's configuration offers, one to one with
// DeviceKind. Its text description is the raw value.

#include "WexFoundation/Device/DeviceKind.hpp"
#include "platform/intents/AppEnum.hpp"

#include <string>

namespace WexloWidgetKitExtension {

enum class DeviceKindAppEnum { headset, mobile, accessory, host, mac };

DeviceKindAppEnum makeDeviceKindAppEnum(WexFoundation::DeviceKind kind);
WexFoundation::DeviceKind deviceKind(DeviceKindAppEnum kind);
std::string description(DeviceKindAppEnum kind);

} // namespace WexloWidgetKitExtension

template <>
struct platform::intents::AppEnumTraits<WexloWidgetKitExtension::DeviceKindAppEnum> {
    using E = WexloWidgetKitExtension::DeviceKindAppEnum;
    static constexpr std::string_view typeDisplayName = "Device Type";
    static constexpr AppEnumCase<E> cases[] = {
        {E::headset, "headset", "ZorPods and other headsets"},
        {E::mobile, "mobile", "iPhones, iPads, and Dovez Watch"},
        {E::accessory, "accessory", "Keyboards and mice"},
        {E::host, "host", "This Computer"},
        {E::mac, "mac", "Other Computers"},
    };
};
