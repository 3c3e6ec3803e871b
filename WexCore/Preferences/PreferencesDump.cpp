/*
 * Writes and reads the dump as a keyed record, with one table that pairs each key text with its
 * member for both directions.
 */
#include "WexCore/Preferences/PreferencesDump.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

template <>
struct WexFoundation::Coding::RecordFields<WexCore::PreferencesDump> {
    using R = WexCore::PreferencesDump;
    // A member missing from this table is neither encoded nor decoded, though operator== still
    // compares it. Changing a key text changes the written form.
    static constexpr auto table = fields(field("isUsingCloud", &R::isUsingCloud), field("syncedDefaults", &R::syncedDefaults),
                                         field("appGroupDefaults", &R::appGroupDefaults),
                                         field("helperDefaults", &R::helperDefaults),
                                         field("batteryAlerts", &R::batteryAlerts));
};

namespace WexCore {

void PreferencesDump::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

PreferencesDump PreferencesDump::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<PreferencesDump>(decoder);
}

} // namespace WexCore
