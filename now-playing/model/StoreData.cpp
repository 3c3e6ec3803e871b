/*
 * Binds the store identifiers to their keys in one table, which encoding, decoding and hashing
 * share, so the three cannot disagree about the fields.
 */
#include "now-playing/model/StoreData.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

template <>
struct WexFoundation::Coding::RecordFields<WexNowPlaying::StoreData> {
    using R = WexNowPlaying::StoreData;
    // All four members have the same type, so a key paired with the wrong member would compile and
    // quietly exchange identifiers.
    static constexpr auto table = fields(field("albumID", &R::albumID), field("artistID", &R::artistID),
                                         field("trackID", &R::trackID), field("subscriptionID", &R::subscriptionID));
};

namespace WexNowPlaying {

void StoreData::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

StoreData StoreData::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<StoreData>(decoder);
}

} // namespace WexNowPlaying

std::size_t std::hash<WexNowPlaying::StoreData>::operator()(const WexNowPlaying::StoreData& store) const noexcept {
    return WexFoundation::Coding::hashFields(store);
}
