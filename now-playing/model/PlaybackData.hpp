#pragma once

// The playback of a now-playing item: duration, position measured at a
// moment, rate, start time, state, repeat and shuffle modes, and the commands
// its player supports, keyed by command number.
//
// Keyed form: "duration", "elapsedTime", "progress", "playbackRate",
// "playbackStartTime", "elapsedTimeTimestamp", "state", "repeatMode",
// "shuffleMode", "commands" (a list alternating command number and command).
// Every key is required except "state", which reads as 0 when missing.
// Equality compares numbers numerically, so a NaN field never equals itself.

#include "now-playing/model/MediaRemoteTypes.hpp"
#include "now-playing/model/NowPlayingCommand.hpp"

#include "WexFoundation/Coding/Forward.hpp"
#include "WexBase/Date.hpp"

#include <cstddef>
#include <map>

namespace WexNowPlaying {

struct PlaybackData {
    double duration = 0;
    double elapsedTime = 0;
    // Fraction played; nothing here sets it.
    float progress = 0;
    float playbackRate = 0;
    double playbackStartTime = 0;
    double elapsedTimeTimestamp = 0;
    MRPlaybackState state = 0;
    MRRepeatMode repeatMode = 0;
    MRShuffleMode shuffleMode = 0;
    std::map<MRMediaRemoteCommand, NowPlayingCommand> commands;

    bool isPlaying() const { return state == kMRPlaybackStatePlaying; }

    // Takes the new state at `date`. A change freezes the live position at
    // `date` (within 0…duration) and restarts the count from there; the same
    // state changes nothing.
    void updateState(MRPlaybackState newState, WexBase::Date date);

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static PlaybackData decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const PlaybackData&, const PlaybackData&) = default;
};

} // namespace WexNowPlaying

template <>
struct std::hash<WexNowPlaying::PlaybackData> {
    std::size_t operator()(const WexNowPlaying::PlaybackData& playback) const noexcept;
};
