#include "WexClassic/Vendors/VendorEntry.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<WexClassic::VendorEntry> {
    using R = WexClassic::VendorEntry;
    static constexpr auto table = fields(field("code", &R::code), field("hexCode", &R::hexCode), field("name", &R::name));
};

} // namespace WexFoundation

namespace WexClassic {

void VendorEntry::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

VendorEntry VendorEntry::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<VendorEntry>(decoder);
}

} // namespace WexClassic
