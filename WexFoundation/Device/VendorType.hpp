#pragma once

// The registry a vendor identifier belongs to; coded as its integer raw value.

#include "WexFoundation/Records/EnumTable.hpp"

namespace WexFoundation {

enum class VendorType { Bluetooth, USB, unknown };

template <>
struct EnumTraits<VendorType> {
    static constexpr std::string_view typeName = "VendorType";
    static constexpr EnumCase<VendorType> cases[] = {
        {VendorType::Bluetooth, 0, "Bluetooth"}, {VendorType::USB, 1, "USB"}, {VendorType::unknown, 2, "unknown"},
    };
};

} // namespace WexFoundation
