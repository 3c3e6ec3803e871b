#include "WexFoundation/Device/DeviceVendor.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexFoundation {

void DeviceVendor::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("companyName", companyName);
    encoder.encode("localizedBrandName", localizedBrandName);
    encoder.encode("source", source);
}

DeviceVendor DeviceVendor::decode(Coding::KeyedDecoder& decoder) {
    return DeviceVendor{
        .id = decoder.decode<std::uint16_t>("id"),
        .companyName = decoder.decode<std::string>("companyName"),
        .localizedBrandName = decoder.decode<std::string>("localizedBrandName"),
        .source = decoder.decode<VendorType>("source"),
    };
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::DeviceVendor>::operator()(const WexFoundation::DeviceVendor& vendor) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(vendor.id, vendor.companyName, vendor.localizedBrandName, vendor.source);
    return hasher.finalize();
}
