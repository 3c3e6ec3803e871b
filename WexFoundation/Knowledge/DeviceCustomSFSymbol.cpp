#include "WexFoundation/Knowledge/DeviceCustomSFSymbol.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Knowledge/DeviceSFSymbol.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<DeviceCustomSFSymbol> {
    using R = DeviceCustomSFSymbol;
    static constexpr auto table = fields(field("i", &R::id), field("m", &R::minSystemVersion));
};

bool DeviceCustomSFSymbol::isSupported() const {
    return isSymbolVersionSupported(minSystemVersion);
}

void DeviceCustomSFSymbol::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

DeviceCustomSFSymbol DeviceCustomSFSymbol::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<DeviceCustomSFSymbol>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::DeviceCustomSFSymbol>::operator()(
    const WexFoundation::DeviceCustomSFSymbol& symbol) const noexcept {
    return WexFoundation::Coding::hashFields(symbol);
}
