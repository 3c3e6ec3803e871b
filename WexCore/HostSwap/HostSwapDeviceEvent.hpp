#pragma once

// What happened to a device on the sending computer; coded as its integer
// raw value, shown in logs as its case name.

#include "WexFoundation/Records/EnumTable.hpp"

namespace WexCore {

enum class HostSwapDeviceEvent { added, updated, removed };

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::HostSwapDeviceEvent> {
    using E = WexCore::HostSwapDeviceEvent;
    static constexpr std::string_view typeName = "HostSwapDeviceEvent";
    static constexpr EnumCase<E> cases[] = {{E::added, 0, "added"}, {E::updated, 1, "updated"}, {E::removed, 2, "removed"}};
};
