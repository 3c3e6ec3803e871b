#include "WexFoundation/Symbols/WexSymbolVariant.hpp"

namespace WexFoundation {

std::uint8_t variantBits(std::string_view symbolName) {
    std::uint8_t bits = 0;
    std::size_t dot = symbolName.find('.');
    while (dot != std::string_view::npos) {
        const std::size_t start = dot + 1;
        dot = symbolName.find('.', start);
        const auto component = symbolName.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (const auto variant = fromRawValue<WexSymbolVariant>(component)) bits |= variantBit(*variant);
    }
    return bits;
}

std::set<WexSymbolVariant> variantSet(std::uint8_t bits) {
    std::set<WexSymbolVariant> variants;
    for (const auto variant : allCases<WexSymbolVariant>()) {
        if ((bits & variantBit(variant)) != 0) variants.insert(variant);
    }
    return variants;
}

} // namespace WexFoundation
