#include "WexFoundation/Device/DeviceVendor.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<DeviceVendor> {
    using R = DeviceVendor;
    static constexpr auto table = fields(
        field("id", &R::id),
        field("companyName", &R::companyName),
        field("localizedBrandName", &R::localizedBrandName),
        field("source", &R::source));
};

void DeviceVendor::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

DeviceVendor DeviceVendor::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<DeviceVendor>(decoder); }

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::DeviceVendor>::operator()(const WexFoundation::DeviceVendor& vendor) const noexcept {
    return WexFoundation::Coding::hashFields(vendor);
}
