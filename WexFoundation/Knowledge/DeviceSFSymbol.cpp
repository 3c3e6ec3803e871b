#include "WexFoundation/Knowledge/DeviceSFSymbol.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<DeviceSFSymbol> {
    using R = DeviceSFSymbol;
    static constexpr auto table = fields(field("name", &R::name), field("minSystemVersion", &R::minSystemVersion),
                                         field("fallbackName", &R::fallbackName));
};

bool isSymbolVersionSupported(const std::optional<LodoFoundation::SoftwareVersion>& minSystemVersion) {
    return !minSystemVersion || LodoFoundation::SoftwareVersion::currentOS() >= *minSystemVersion;
}

std::optional<std::string> DeviceSFSymbol::supportedName() const {
    if (isSupported()) return name;
    return fallbackName;
}

void DeviceSFSymbol::encode(Coding::Encoder& encoder) const {
    if (!minSystemVersion) {
        encoder.encodeString(name);
        return;
    }
    Coding::KeyedEncoder keyed = encoder.keyed();
    Coding::encodeFields(keyed, *this);
}

DeviceSFSymbol DeviceSFSymbol::decode(Coding::Decoder& decoder) {
    if (decoder.value().kind() == Value::Kind::dictionary) {
        const Coding::KeyedDecoder keyed = decoder.keyed();
        return Coding::decodeFields<DeviceSFSymbol>(keyed);
    }
    return DeviceSFSymbol{decoder.decodeString()};
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::DeviceSFSymbol>::operator()(const WexFoundation::DeviceSFSymbol& symbol) const noexcept {
    return WexFoundation::Coding::hashFields(symbol);
}
