#pragma once

// The vendor of a Bluetooth Classic accessory. Keyed form: "id",
// "companyName", "localizedBrandName", "source" (VendorType's integer), all
// required.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/VendorType.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace WexFoundation {

struct DeviceVendor {
    std::uint16_t id = 0;
    std::string companyName;
    std::string localizedBrandName;
    VendorType source = VendorType::unknown;

    void encode(Coding::KeyedEncoder& encoder) const;
    static DeviceVendor decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const DeviceVendor&, const DeviceVendor&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::DeviceVendor> {
    std::size_t operator()(const WexFoundation::DeviceVendor& vendor) const noexcept;
};
