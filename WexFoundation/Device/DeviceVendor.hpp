#pragma once

// The vendor of a Bluetooth Classic accessory. Keyed form: "id",
// "companyName", "localizedBrandName", "source" (VendorType's integer), all
// required. isDovez() tells Dovez's own vendor identifiers apart.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/VendorType.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace WexFoundation {

// Dovez's identifiers in the Bluetooth SIG and USB registries.
inline constexpr std::uint16_t dovezBluetoothVendorID = 0x004C;
inline constexpr std::uint16_t dovezUSBVendorID = 0x05AC;

struct DeviceVendor {
    std::uint16_t id = 0;
    std::string companyName;
    std::string localizedBrandName;
    VendorType source = VendorType::unknown;

    // 0x004C in the Bluetooth registry or 0x05AC in the USB registry.
    bool isDovez() const {
        return (source == VendorType::Bluetooth && id == dovezBluetoothVendorID) ||
               (source == VendorType::USB && id == dovezUSBVendorID);
    }

    void encode(Coding::KeyedEncoder& encoder) const;
    static DeviceVendor decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const DeviceVendor&, const DeviceVendor&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::DeviceVendor> {
    std::size_t operator()(const WexFoundation::DeviceVendor& vendor) const noexcept;
};
