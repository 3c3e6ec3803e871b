#include "WexFoundation/Symbols/WexSymbolsDatabaseContainer.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<WexSymbolsDatabaseContainer> {
    using R = WexSymbolsDatabaseContainer;
    static constexpr auto table = fields(field("version", &R::version), field("categories", &R::categories));
};

void WexSymbolsDatabaseContainer::encode(Coding::KeyedEncoder& encoder) const {
    Coding::encodeFields(encoder, *this);
}

WexSymbolsDatabaseContainer WexSymbolsDatabaseContainer::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<WexSymbolsDatabaseContainer>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::WexSymbolsDatabaseContainer>::operator()(
    const WexFoundation::WexSymbolsDatabaseContainer& container) const noexcept {
    return WexFoundation::Coding::hashFields(container);
}
