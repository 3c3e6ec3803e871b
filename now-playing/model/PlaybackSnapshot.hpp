#pragma once

// The six values that fix an item's playback at one moment; the widget
// extension stores snapshots. Keyed form: "itemID", "state", "playbackRate",
// "elapsedTime", "playbackStartTime", "elapsedTimeTimestamp", all required.

#include "now-playing/model/MediaRemoteTypes.hpp"

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <string>

namespace WexNowPlaying {

struct NowPlayingInfo;

struct PlaybackSnapshot {
    std::string itemID;
    MRPlaybackState state = 0;
    float playbackRate = 0;
    double elapsedTime = 0;
    double playbackStartTime = 0;
    double elapsedTimeTimestamp = 0;

    // The item's id and its playback's state, rate and times.
    static PlaybackSnapshot make(const NowPlayingInfo& info);
    // True when make(info) would equal this snapshot (numbers compared
    // numerically, so never for a NaN).
    bool matches(const NowPlayingInfo& info) const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static PlaybackSnapshot decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const PlaybackSnapshot&, const PlaybackSnapshot&) = default;
};

} // namespace WexNowPlaying

template <>
struct std::hash<WexNowPlaying::PlaybackSnapshot> {
    std::size_t operator()(const WexNowPlaying::PlaybackSnapshot& snapshot) const noexcept;
};
