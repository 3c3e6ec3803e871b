#pragma once

// How a classic accessory is connected; its raw texts are the transport types
// of the power-source descriptions. Coded by its raw text, which is also its
// description.

#include "WexFoundation/Records/EnumTable.hpp"

namespace WexFoundation {

enum class ClassicAccessoryTransport { aid, bluetooth, bluetoothLE, inductiveInBand, usb, unknown, internal };

template <>
struct EnumTraits<ClassicAccessoryTransport> {
    using T = ClassicAccessoryTransport;
    static constexpr std::string_view typeName = "ClassicAccessoryTransport";
    static constexpr EnumCase<T, std::string_view> cases[] = {
        {T::aid, "AID", "aid"},
        {T::bluetooth, "Bluetooth", "bluetooth"},
        {T::bluetoothLE, "Bluetooth LE", "bluetoothLE"},
        {T::inductiveInBand, "Inductive In-Band", "inductiveInBand"},
        {T::usb, "USB", "usb"},
        {T::unknown, "Unknown", "unknown"},
        {T::internal, "Internal", "internal"},
    };
};

inline std::string_view description(ClassicAccessoryTransport transport) { return rawValue(transport); }

} // namespace WexFoundation
