#include "WexFoundation/Device/PowerAdapterInfo.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<PowerAdapterInfo> {
    using R = PowerAdapterInfo;
    static constexpr auto table = fields(
        field("current", &R::current),
        field("watts", &R::watts),
        field("voltage", &R::voltage),
        field("manufacturer", &R::manufacturer),
        field("name", &R::name),
        field("model", &R::model),
        field("adapterID", &R::adapterID),
        field("firmwareVersion", &R::firmwareVersion),
        field("hardwareVersion", &R::hardwareVersion));
};

void PowerAdapterInfo::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

PowerAdapterInfo PowerAdapterInfo::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<PowerAdapterInfo>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::PowerAdapterInfo>::operator()(
    const WexFoundation::PowerAdapterInfo& info) const noexcept {
    return WexFoundation::Coding::hashFields(info);
}
