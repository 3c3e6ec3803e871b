/*
 * Codes and hashes a playback record through one field table, and keeps its position continuous
 * when the playback state changes. The position is stored as a value plus the moment it was
 * measured, so a state change refreshes both together.
 */
#include "now-playing/model/PlaybackData.hpp"

#include "now-playing/model/PlaybackDataProtocol.hpp"

#include "WexFoundation/Coding/FloatCoding.hpp"
#include "WexFoundation/Coding/KeyValueListCoding.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"

#include <algorithm>
#include <cmath>

template <>
struct WexFoundation::Coding::RecordFields<WexNowPlaying::PlaybackData> {
    using R = WexNowPlaying::PlaybackData;
    static constexpr auto table = fields(
        field("duration", &R::duration), field("elapsedTime", &R::elapsedTime), field("progress", &R::progress),
        field("playbackRate", &R::playbackRate), field("playbackStartTime", &R::playbackStartTime),
        field("elapsedTimeTimestamp", &R::elapsedTimeTimestamp), field("state", &R::state, zeroWhenMissing),
        field("repeatMode", &R::repeatMode), field("shuffleMode", &R::shuffleMode), field("commands", &R::commands));
};

namespace WexNowPlaying {

void PlaybackData::updateState(MRPlaybackState newState, WexBase::Date date) {
    if (newState == state) return;
    // Worked out before any field changes, because it reads this record, whose old state and old
    // measuring moment still apply.
    const double position = calculatedElapsedTime(*this, date, true);
    const double now = date.secondsSinceReferenceDate;
    // With a non-finite position or date the stored position stays as it was, but the new state is
    // still taken.
    if (std::isfinite(position) && std::isfinite(now)) {
        double frozen = position > 0 ? position : 0;
        // A zero, negative or non-finite duration sets no upper limit.
        if (duration > 0 && std::isfinite(duration)) frozen = std::min(duration, frozen);
        elapsedTime = frozen;
        elapsedTimeTimestamp = now;
        const double rate = playbackRate > 0 ? static_cast<double>(playbackRate) : 1.0;
        // The start that leads to this position at a steady rate: position 30 at moment 1000 with
        // rate 1.5 gives 1000 - 20 = 980. A rate of 0 or below counts as 1, which also avoids a
        // division by zero.
        playbackStartTime = now - frozen / rate;
    }
    state = newState;
}

void PlaybackData::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

PlaybackData PlaybackData::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<PlaybackData>(decoder);
}

} // namespace WexNowPlaying

std::size_t std::hash<WexNowPlaying::PlaybackData>::operator()(const WexNowPlaying::PlaybackData& playback) const noexcept {
    return WexFoundation::Coding::hashFields(playback);
}
