#include "WexFoundation/Knowledge/HeadsetSFSymbols.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Knowledge/DeviceSFSymbol.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<HeadsetSFSymbols> {
    using R = HeadsetSFSymbols;
    static constexpr auto table = fields(field("main", &R::main), field("left", &R::left), field("right", &R::right),
                                         field("case", &R::chargingCase),
                                         field("minSystemVersion", &R::minSystemVersion));
};

bool HeadsetSFSymbols::isSupported() const { return isSymbolVersionSupported(minSystemVersion); }

std::optional<std::string> HeadsetSFSymbols::name(Battery::Position position) const {
    switch (position) {
    case Battery::Position::main: return main;
    case Battery::Position::chargingCase: return chargingCase;
    case Battery::Position::leftBud: return left;
    case Battery::Position::rightBud: return right;
    }
    return std::nullopt;
}

void HeadsetSFSymbols::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

HeadsetSFSymbols HeadsetSFSymbols::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<HeadsetSFSymbols>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::HeadsetSFSymbols>::operator()(
    const WexFoundation::HeadsetSFSymbols& symbols) const noexcept {
    return WexFoundation::Coding::hashFields(symbols);
}
