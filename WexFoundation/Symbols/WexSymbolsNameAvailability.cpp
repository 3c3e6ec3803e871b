#include "WexFoundation/Symbols/WexSymbolsNameAvailability.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<WexSymbolsNameAvailability> {
    using R = WexSymbolsNameAvailability;
    static constexpr auto table = fields(field("symbols", &R::symbols), field("year_to_release", &R::yearToRelease));
};

void WexSymbolsNameAvailability::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

WexSymbolsNameAvailability WexSymbolsNameAvailability::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<WexSymbolsNameAvailability>(decoder);
}

} // namespace WexFoundation
