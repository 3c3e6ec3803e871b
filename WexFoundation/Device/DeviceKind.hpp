#pragma once

// What sort of device a record describes; coded as its integer raw value.

#include "WexFoundation/Records/EnumTable.hpp"

namespace WexFoundation {

enum class DeviceKind { headset, mobile, accessory, host, mac };

template <>
struct EnumTraits<DeviceKind> {
    static constexpr std::string_view typeName = "DeviceKind";
    static constexpr EnumCase<DeviceKind> cases[] = {
        {DeviceKind::headset, 0, "headset"}, {DeviceKind::mobile, 1, "mobile"},
        {DeviceKind::accessory, 2, "accessory"}, {DeviceKind::host, 3, "host"}, {DeviceKind::mac, 4, "mac"},
    };
};

} // namespace WexFoundation
