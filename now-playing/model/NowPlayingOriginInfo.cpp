/*
 * Turns an origin payload into the client-side record, converting its device too, and hashes the
 * record through a table of its fields.
 */
#include "now-playing/model/NowPlayingOriginInfo.hpp"

#include "now-playing/model/NowPlayingOriginData.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

template <>
struct WexFoundation::Coding::RecordFields<WexNowPlaying::NowPlayingOriginInfo> {
    using R = WexNowPlaying::NowPlayingOriginInfo;
    // Lists the same members that the defaulted == compares, so equal records get equal hashes.
    static constexpr auto table =
        fields(field("id", &R::id), field("isLocal", &R::isLocal), field("name", &R::name), field("device", &R::device));
};

namespace WexNowPlaying {

std::optional<NowPlayingOriginInfo> NowPlayingOriginInfo::make(const NowPlayingOriginData& data) {
    // Must come first: value_or evaluates its argument even when a name is present, so data.device
    // is dereferenced either way.
    if (!data.device) return std::nullopt;
    return NowPlayingOriginInfo{data.id, data.isLocal, data.name.value_or(data.device->name),
                                NowPlayingDeviceInfo::make(*data.device)};
}

} // namespace WexNowPlaying

std::size_t std::hash<WexNowPlaying::NowPlayingOriginInfo>::operator()(
    const WexNowPlaying::NowPlayingOriginInfo& origin) const noexcept {
    return WexFoundation::Coding::hashFields(origin);
}
