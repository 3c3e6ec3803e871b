#include "WexFoundation/Symbols/WexSymbolAvailability.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<WexSymbolAvailability> {
    using R = WexSymbolAvailability;
    static constexpr auto table = fields(
        field("iOS", &R::iOS),
        field("tvOS", &R::tvOS),
        field("macOS", &R::macOS),
        field("watchOS", &R::watchOS));
};

void WexSymbolAvailability::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

WexSymbolAvailability WexSymbolAvailability::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<WexSymbolAvailability>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::WexSymbolAvailability>::operator()(
    const WexFoundation::WexSymbolAvailability& availability) const noexcept {
    return WexFoundation::Coding::hashFields(availability);
}
