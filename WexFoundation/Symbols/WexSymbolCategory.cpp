#include "WexFoundation/Symbols/WexSymbolCategory.hpp"

#include "WexBase/Error.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Localization/Bundle.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<WexSymbolCategory> {
    using R = WexSymbolCategory;
    static constexpr auto table = fields(
        field("id", &R::id),
        field("iconName", &R::iconName),
        field("symbols", &R::symbols));
};

std::string WexSymbolCategory::title() const { return localizedName(id, locTableName, *Bundle::wexFoundation()); }

std::string WexSymbolCategory::localizedName(std::string_view id, std::optional<std::string_view> tableName,
                                             const Bundle& bundle) {
    const std::string key = std::string(localizedStringKeyPrefix) + std::string(id);
    if (!tableName) return bundle.localizedString(key, id);
    try {
        return Bundle::make(std::string(*tableName), bundle.localeDirectory())->localizedString(key, id);
    } catch (const WexBase::Error&) {
        return std::string(id);
    }
}

void WexSymbolCategory::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

WexSymbolCategory WexSymbolCategory::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<WexSymbolCategory>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::WexSymbolCategory>::operator()(
    const WexFoundation::WexSymbolCategory& category) const noexcept {
    return WexFoundation::Coding::hashFields(category);
}
