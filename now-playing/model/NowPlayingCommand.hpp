#pragma once

// A media command: which command (its media-remote number), whether it is
// enabled (for the lists of supported commands) and its options, keyed by the
// media-remote option keys below. Built with the factories, or as an
// aggregate: NowPlayingCommand{id, isEnabled = true, options = absent}.
//
// Keyed form: "id" (the number, required), "isEnabled" (a missing or
// unreadable value reads as false, so a stored command without it is
// disabled), "options" (the dictionary as binary property-list bytes, only
// when present; bytes that are no property list fail the read, a list whose
// top level is no dictionary reads as no options).
//
//   auto skip = NowPlayingCommand::skipForward(15);   // 17, options {kMRMediaRemoteOptionSkipInterval: 15.0}
//   skip.description();                               // "skipForward (enabled)"

#include "now-playing/model/MediaRemoteTypes.hpp"

#include "WexFoundation/Coding/Forward.hpp"
#include "WexBase/Value.hpp"
#include "platform/mediaremote/MediaRemoteNames.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace WexNowPlaying {

class NowPlayingCommandData;

// The media-remote option keys, character for character (the platform layer's
// own where it has one).
inline constexpr std::string_view NowPlayingCommandOptionSkipInterval =
    platform::mediaremote::kMRMediaRemoteOptionSkipInterval;
inline constexpr std::string_view NowPlayingCommandOptionPlaybackRate =
    platform::mediaremote::kMRMediaRemoteOptionPlaybackRate;
inline constexpr std::string_view NowPlayingCommandOptionRating = "kMRMediaRemoteOptionRating";
inline constexpr std::string_view NowPlayingCommandOptionIsNegative = "kMRMediaRemoteOptionIsNegative";
inline constexpr std::string_view NowPlayingCommandOptionPlaybackPosition =
    platform::mediaremote::kMRMediaRemoteOptionPlaybackPosition;
inline constexpr std::string_view NowPlayingCommandOptionRepeatMode =
    platform::mediaremote::kMRMediaRemoteOptionRepeatMode;
inline constexpr std::string_view NowPlayingCommandOptionShuffleMode =
    platform::mediaremote::kMRMediaRemoteOptionShuffleMode;
inline constexpr std::string_view NowPlayingCommandOptionTrackID = "kMRMediaRemoteOptionTrackID";
inline constexpr std::string_view NowPlayingCommandOptionContentItemID = "kMRMediaRemoteOptionContentItemID";
inline constexpr std::string_view NowPlayingCommandOptionPlaybackQueueOffset = "kMRMediaRemoteOptionPlaybackQueueOffset";
inline constexpr std::string_view NowPlayingCommandOptionPlaybackQueueInsertionPosition =
    "kMRMediaRemoteOptionPlaybackQueueInsertionPosition";
inline constexpr std::string_view NowPlayingCommandOptionSystemAppPlaybackQueueData =
    "kMRMediaRemoteOptionSystemAppPlaybackQueueData";

struct NowPlayingCommand {
    using Options = WexBase::Value::Dictionary;

    MRMediaRemoteCommand id;
    bool isEnabled = true;
    // Absent is not the same as empty.
    std::optional<Options> options;

    // The payload's three values, field for field.
    static NowPlayingCommand make(const NowPlayingCommandData& data);

    // Enabled commands. The rate option is a single-precision number (carried
    // as the double it widens to), the modes their raw values, the rest doubles.
    static NowPlayingCommand play() { return {MRCommand::play, true, std::nullopt}; }
    static NowPlayingCommand pause() { return {MRCommand::pause, true, std::nullopt}; }
    static NowPlayingCommand togglePlayPause() { return {MRCommand::togglePlayPause, true, std::nullopt}; }
    static NowPlayingCommand nextTrack() { return {MRCommand::nextTrack, true, std::nullopt}; }
    static NowPlayingCommand previousTrack() { return {MRCommand::previousTrack, true, std::nullopt}; }
    static NowPlayingCommand skipForward(double seconds);
    static NowPlayingCommand skipBackward(double seconds);
    static NowPlayingCommand changePlaybackRate(float rate);
    static NowPlayingCommand seek(double position);
    static NowPlayingCommand changeRepeatMode(MRRepeatMode mode);
    static NowPlayingCommand changeShuffleMode(MRShuffleMode mode);

    // The skip-interval option as a number; 0 when there is none.
    double skipInterval() const;
    // Stores the interval, creating the options when there are none.
    void setSkipInterval(double seconds);

    // A copy whose isEnabled is !isDisabled.
    NowPlayingCommand disabled(bool isDisabled) const;

    // "<name> (enabled)" or "<name> (disabled)".
    std::string description() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static NowPlayingCommand decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const NowPlayingCommand&, const NowPlayingCommand&) = default;
};

} // namespace WexNowPlaying

template <>
struct std::hash<WexNowPlaying::NowPlayingCommand> {
    std::size_t operator()(const WexNowPlaying::NowPlayingCommand& command) const noexcept;
};
