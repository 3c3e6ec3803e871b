/*
 * Copies an item's playback values out of an info record and lets one field table drive both the
 * keyed form and the hash. A match builds a fresh snapshot and compares it whole, so no second
 * list of fields has to be kept in step.
 */
#include "now-playing/model/PlaybackSnapshot.hpp"

#include "now-playing/model/NowPlayingInfo.hpp"

#include "WexFoundation/Coding/FloatCoding.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"

template <>
struct WexFoundation::Coding::RecordFields<WexNowPlaying::PlaybackSnapshot> {
    using R = WexNowPlaying::PlaybackSnapshot;
    // Keys are the stored form: a renamed key no longer finds data written under the old one. A
    // member left out here would still count in the defaulted == but be lost in encoding.
    static constexpr auto table =
        fields(field("itemID", &R::itemID), field("state", &R::state), field("playbackRate", &R::playbackRate),
               field("elapsedTime", &R::elapsedTime), field("playbackStartTime", &R::playbackStartTime),
               field("elapsedTimeTimestamp", &R::elapsedTimeTimestamp));
};

namespace WexNowPlaying {

// The braces fill members in declaration order; swapping two of the doubles would still compile.
PlaybackSnapshot PlaybackSnapshot::make(const NowPlayingInfo& info) {
    const auto& playback = info.playback;
    return {info.id,
            playback.state,
            playback.playbackRate,
            playback.elapsedTime,
            playback.playbackStartTime,
            playback.elapsedTimeTimestamp};
}

bool PlaybackSnapshot::matches(const NowPlayingInfo& info) const { return *this == make(info); }

void PlaybackSnapshot::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

PlaybackSnapshot PlaybackSnapshot::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<PlaybackSnapshot>(decoder);
}

} // namespace WexNowPlaying

std::size_t std::hash<WexNowPlaying::PlaybackSnapshot>::operator()(
    const WexNowPlaying::PlaybackSnapshot& snapshot) const noexcept {
    return WexFoundation::Coding::hashFields(snapshot);
}
