#include "WexFoundation/Knowledge/MobileDeviceClassInfo.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<MobileDeviceClassInfo> {
    using R = MobileDeviceClassInfo;
    // missingAs the member itself: a missing key keeps the blank record's false or empty set.
    static constexpr auto table = fields(
        field("marketingName", &R::marketingName),
        field("defaultAsset", &R::defaultAsset),
        field("supportsCompanion", &R::supportsCompanion, missingAs(&R::supportsCompanion)),
        field("isCompanion", &R::isCompanion, missingAs(&R::isCompanion)),
        field("companionParentClasses", &R::companionParentClasses, missingAs(&R::companionParentClasses)));
};

void MobileDeviceClassInfo::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

MobileDeviceClassInfo MobileDeviceClassInfo::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<MobileDeviceClassInfo>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::MobileDeviceClassInfo>::operator()(
    const WexFoundation::MobileDeviceClassInfo& info) const noexcept {
    return WexFoundation::Coding::hashFields(info);
}
