/*
 * Turns a query into log text, into a keyed record and back, and into a hash. Encoding, decoding
 * and hashing walk one field table, so they agree on which fields make up a query, while the log
 * text lists the fields by hand.
 */
#include "WexCore/DeviceAssets/AssetQuery.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

#include <fmt/format.h>

template <>
struct WexFoundation::Coding::RecordFields<WexCore::AssetQuery> {
    using R = WexCore::AssetQuery;
    // A member added to AssetQuery needs a row here too: without one it is neither written nor
    // hashed, though the defaulted equality compares it.
    static constexpr auto table = fields(
        field("compatibilityVersion", &R::compatibilityVersion), field("model", &R::model), field("color", &R::color),
        field("coverGlassColor", &R::coverGlassColor), field("housingColor", &R::housingColor),
        field("isForEngagement", &R::isForEngagement), field("shouldPrefetch", &R::shouldPrefetch));
};

namespace WexCore {

namespace {

template <class T>
std::string shownOptional(const std::optional<T>& value) {
    // A present 1 shows as Optional(1), an absent value as nil.
    return value ? fmt::format("Optional({})", *value) : std::string("nil");
}

} // namespace

std::string AssetQuery::description() const {
    return fmt::format("AssetQuery(compatibilityVersion: {}, model: \"{}\", color: {}, coverGlassColor: {}, "
                       "housingColor: {}, isForEngagement: {}, shouldPrefetch: {})",
                       compatibilityVersion, model, color, shownOptional(coverGlassColor), shownOptional(housingColor),
                       isForEngagement, shownOptional(shouldPrefetch));
}

void AssetQuery::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

AssetQuery AssetQuery::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<AssetQuery>(decoder);
}

} // namespace WexCore

std::size_t std::hash<WexCore::AssetQuery>::operator()(const WexCore::AssetQuery& query) const noexcept {
    return WexFoundation::Coding::hashFields(query);
}
