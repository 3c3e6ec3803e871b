#include "WexFoundation/Symbols/WexSymbol.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

#include <algorithm>

namespace WexFoundation {

template <>
struct Coding::RecordFields<WexSymbol> {
    using R = WexSymbol;
    // cleanID is derived from "id" when decoding, never stored.
    static constexpr auto table = fields(
        field("id", &R::id),
        field("restriction", &R::restriction),
        field("availability", &R::availability),
        field("categories", &R::categories),
        field("keywords", &R::keywords));
};

WexSymbol::WexSymbol(std::string id, std::optional<std::string> restriction, Availability availability,
                     std::vector<std::string> categories, std::vector<std::string> keywords)
    : id(std::move(id)), restriction(std::move(restriction)), availability(std::move(availability)),
      categories(std::move(categories)), keywords(std::move(keywords)) {}

bool WexSymbol::isAvailable() const { return minOSVersion() <= LodoFoundation::SoftwareVersion::currentOS(); }

void WexSymbol::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

WexSymbol WexSymbol::decode(Coding::KeyedDecoder& decoder) {
    auto symbol = Coding::decodeFields<WexSymbol>(decoder);
    symbol.cleanID_ = symbol.id;
    std::erase(symbol.cleanID_, '.');
    return symbol;
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::WexSymbol>::operator()(const WexFoundation::WexSymbol& symbol) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(WexFoundation::Coding::hashFields(symbol), symbol.cleanID());
    return hasher.finalize();
}
