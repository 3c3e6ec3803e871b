#include "WexFoundation/Device/ChargingCaseProperties.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<ChargingCaseProperties> {
    using R = ChargingCaseProperties;
    static constexpr auto table = fields(
        field("productID", &R::productID),
        field("headsetProductID", &R::headsetProductID),
        field("marketingName", &R::marketingName),
        field("hasUWB", &R::hasUWB));
};

void ChargingCaseProperties::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

ChargingCaseProperties ChargingCaseProperties::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<ChargingCaseProperties>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::ChargingCaseProperties>::operator()(
    const WexFoundation::ChargingCaseProperties& properties) const noexcept {
    return WexFoundation::Coding::hashFields(properties);
}
