#include "WexFoundation/Device/ChargingCaseProperties.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexFoundation {

void ChargingCaseProperties::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("productID", productID);
    encoder.encode("headsetProductID", headsetProductID);
    encoder.encode("marketingName", marketingName);
    encoder.encode("hasUWB", hasUWB);
}

ChargingCaseProperties ChargingCaseProperties::decode(Coding::KeyedDecoder& decoder) {
    return ChargingCaseProperties{
        .productID = decoder.decode<std::int64_t>("productID"),
        .headsetProductID = decoder.decode<std::int64_t>("headsetProductID"),
        .marketingName = decoder.decode<std::string>("marketingName"),
        .hasUWB = decoder.decode<bool>("hasUWB"),
    };
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::ChargingCaseProperties>::operator()(
    const WexFoundation::ChargingCaseProperties& properties) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(properties.productID, properties.headsetProductID, properties.marketingName, properties.hasUWB);
    return hasher.finalize();
}
