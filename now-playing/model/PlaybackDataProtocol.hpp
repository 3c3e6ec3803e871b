#pragma once

// The live position of playback as the media-remote service reports it: a
// position measured at a moment, a start time and a rate. Any type with the
// fields below gets these operations; points in time are seconds since
// 2001-01-01 00:00:00 UTC, and 0 means none is given.
//
//   calculatedElapsedTime(playback, Date{130}, true);   // playing, timestamp 100, elapsed 10: 40
//   calculatedTimeRemaining(playback, Date{130});       // floor(duration - 40); 0 without a duration

#include "WexBase/Date.hpp"

#include <cmath>
#include <concepts>

namespace WexNowPlaying {

template <class P>
concept PlaybackDataProtocol = requires(P playback) {
    { playback.duration } -> std::convertible_to<double>;
    { playback.elapsedTime } -> std::convertible_to<double>;
    { playback.playbackStartTime } -> std::convertible_to<double>;
    { playback.elapsedTimeTimestamp } -> std::convertible_to<double>;
    { playback.playbackRate } -> std::convertible_to<float>;
    { playback.isPlaying() } -> std::convertible_to<bool>;
};

// The position at `date`: elapsedTime as it stands while not playing or when
// the timestamp lies after `date`; else the whole seconds since the start
// (playbackStartTime, else timestamp - elapsedTime, else 0 is returned), times
// the rate when respectRate and the rate is above 0.
template <PlaybackDataProtocol P>
double calculatedElapsedTime(const P& playback, WexBase::Date date, bool respectRate) {
    const double now = date.secondsSinceReferenceDate;
    if (!playback.isPlaying()) return playback.elapsedTime;
    if (playback.elapsedTimeTimestamp != 0 && playback.elapsedTimeTimestamp > now) return playback.elapsedTime;
    double start = 0;
    if (playback.playbackStartTime != 0) {
        start = playback.playbackStartTime;
    } else if (playback.elapsedTimeTimestamp != 0) {
        start = playback.elapsedTimeTimestamp - playback.elapsedTime;
    } else {
        return 0;
    }
    const double factor = respectRate && playback.playbackRate > 0 ? static_cast<double>(playback.playbackRate) : 1.0;
    return std::floor((now - start) * factor);
}

// 0 without a duration; else the whole seconds left at `date` (rate respected).
template <PlaybackDataProtocol P>
double calculatedTimeRemaining(const P& playback, WexBase::Date date) {
    if (playback.duration == 0) return 0;
    return std::floor(playback.duration - calculatedElapsedTime(playback, date, true));
}

} // namespace WexNowPlaying
