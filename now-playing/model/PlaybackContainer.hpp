#pragma once

// Elapsed and remaining times of anything that holds playback data in a
// `playback` field (the now-playing item), clamped into 0…duration for
// display and written with the formatter that fits the duration.
//
//   displayElapsedTime(info, Date::now(), true);   // never below 0 or above the duration
//   formattedTimeRemaining(info, Date::now());     // "3:05", or nothing

#include "now-playing/model/PlaybackDataProtocol.hpp"
#include "now-playing/model/TimeFormatter.hpp"

#include "WexBase/Date.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace WexNowPlaying {

template <class C>
concept PlaybackContainer = requires(C container) {
    requires PlaybackDataProtocol<decltype(container.playback)>;
    container.id;
};

namespace detail {

// 0 for an unknown, negative or non-finite duration or a non-finite value;
// else the value within 0…duration.
inline double clampedForDisplay(double value, double duration) {
    if (!std::isfinite(duration) || duration <= 0 || !std::isfinite(value)) return 0;
    return std::min(std::max(value, 0.0), duration);
}

} // namespace detail

// Hours from a duration of 3600 seconds on, else minutes (also for NaN).
template <PlaybackContainer C>
const TimeFormatter& timeFormatter(const C& container) {
    return container.playback.duration >= 3600 ? TimeFormatter::hours() : TimeFormatter::minutes();
}

template <PlaybackContainer C>
double displayElapsedTime(const C& container, WexBase::Date date, bool respectRate) {
    return detail::clampedForDisplay(calculatedElapsedTime(container.playback, date, respectRate),
                                     container.playback.duration);
}

template <PlaybackContainer C>
double displayTimeRemaining(const C& container, WexBase::Date date) {
    return detail::clampedForDisplay(calculatedTimeRemaining(container.playback, date), container.playback.duration);
}

template <PlaybackContainer C>
std::optional<std::string> formattedElapsedTime(const C& container, WexBase::Date date) {
    return timeFormatter(container).string(displayElapsedTime(container, date, true));
}

template <PlaybackContainer C>
std::optional<std::string> formattedTimeRemaining(const C& container, WexBase::Date date) {
    return timeFormatter(container).string(displayTimeRemaining(container, date));
}

// duration × progress, not clamped.
template <PlaybackContainer C>
double computeElapsedTime(const C& container, double progress) {
    return container.playback.duration * progress;
}

template <PlaybackContainer C>
double computeTimeRemaining(const C& container, double progress) {
    return container.playback.duration - computeElapsedTime(container, progress);
}

template <PlaybackContainer C>
std::optional<std::string> formattedElapsedTime(const C& container, double progress) {
    return timeFormatter(container).string(computeElapsedTime(container, progress));
}

template <PlaybackContainer C>
std::optional<std::string> formattedTimeRemaining(const C& container, double progress) {
    return timeFormatter(container).string(computeTimeRemaining(container, progress));
}

// Moves the position to `time`, measured at `now`.
template <PlaybackContainer C>
void debug_simulateSeekToTime(C& container, double time, WexBase::Date now) {
    container.playback.elapsedTime = time;
    container.playback.elapsedTimeTimestamp = now.secondsSinceReferenceDate;
}

template <PlaybackContainer C>
void debug_simulateSeekToProgress(C& container, double progress, WexBase::Date now) {
    debug_simulateSeekToTime(container, container.playback.duration * progress, now);
}

} // namespace WexNowPlaying
