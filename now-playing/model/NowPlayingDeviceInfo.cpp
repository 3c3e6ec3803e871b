/*
 * Turns a device payload into the client-side record and hashes that record through a table of its
 * fields.
 */
#include "now-playing/model/NowPlayingDeviceInfo.hpp"

#include "now-playing/model/NowPlayingDeviceData.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

template <>
struct WexFoundation::Coding::RecordFields<WexNowPlaying::NowPlayingDeviceInfo> {
    using R = WexNowPlaying::NowPlayingDeviceInfo;
    // A field missing from this table would still count in the defaulted == but no longer in the
    // hash.
    static constexpr auto table =
        fields(field("id", &R::id), field("groupID", &R::groupID), field("stereoPairID", &R::stereoPairID),
               field("name", &R::name), field("groupName", &R::groupName), field("deviceClass", &R::deviceClass),
               field("localizedModel", &R::localizedModel), field("model", &R::model));
};

namespace WexNowPlaying {

NowPlayingDeviceInfo NowPlayingDeviceInfo::make(const NowPlayingDeviceData& data) {
    // The values are matched by position, and localizedModel comes before model here, the reverse
    // of the payload's constructor. Both are strings, so swapping them would still compile.
    return {data.identifier,
            data.groupID,
            data.stereoPairID,
            data.name,
            data.groupName,
            WexFoundation::fromRawValue<NowPlayingDeviceClass>(data.deviceClass).value_or(NowPlayingDeviceClass::unknown),
            data.localizedModel,
            data.model};
}

} // namespace WexNowPlaying

std::size_t std::hash<WexNowPlaying::NowPlayingDeviceInfo>::operator()(
    const WexNowPlaying::NowPlayingDeviceInfo& device) const noexcept {
    return WexFoundation::Coding::hashFields(device);
}
