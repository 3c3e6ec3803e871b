#pragma once

// The numbers of the media-remote service that the now-playing records carry,
// and their text forms. They are plain numbers: a player may send any value,
// and one this framework gives no meaning keeps its number ("unknown" as text).

#include "WexFoundation/Coding/Forward.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace WexNowPlaying {

// 0 none given (the default), 1 playing, 2 paused, 3 stopped.
using MRPlaybackState = std::uint32_t;
// 1 none, 2 one, 3 all.
using MRRepeatMode = std::int32_t;
// 1 off, 2 albums, 3 songs.
using MRShuffleMode = std::int32_t;
// 0 normal, 1 faster, 2 slower.
using MRPlaybackSpeed = std::int32_t;
// 0 none, 1 audio, 2 video.
using MRContentItemMediaType = std::uint32_t;
// 0 none, 1 music, 2 tvShow, 3 movie, 4 podcast, 5 audiobook, 6 iTunesU, 7 homeMedia.
using MRContentItemMediaSubType = std::uint32_t;

inline constexpr MRPlaybackState kMRPlaybackStatePlaying = 1;
inline constexpr MRPlaybackState kMRPlaybackStatePaused = 2;

// Text forms; a number not listed above gives "unknown".
std::string_view repeatModeDescription(MRRepeatMode mode);
std::string_view shuffleModeDescription(MRShuffleMode mode);
std::string_view playbackSpeedDescription(MRPlaybackSpeed speed);
std::string_view mediaTypeDescription(MRContentItemMediaType type);
std::string_view mediaSubtypeDescription(MRContentItemMediaSubType subtype);

// A media-remote command number. Any number is a command; the named ones
// below are those this framework builds or reads. Coded as its raw value.
struct MRMediaRemoteCommand {
    std::int64_t rawValue = 0;

    // The command's name ("skipForward"), or the number in parentheses ("(16)")
    // for a number without one.
    std::string description() const;

    void encode(WexFoundation::Coding::Encoder& encoder) const;
    static MRMediaRemoteCommand decode(WexFoundation::Coding::Decoder& decoder);

    friend auto operator<=>(const MRMediaRemoteCommand&, const MRMediaRemoteCommand&) = default;
};

namespace MRCommand {
inline constexpr MRMediaRemoteCommand play{0};
inline constexpr MRMediaRemoteCommand pause{1};
inline constexpr MRMediaRemoteCommand togglePlayPause{2};
inline constexpr MRMediaRemoteCommand stop{3};
inline constexpr MRMediaRemoteCommand nextTrack{4};
inline constexpr MRMediaRemoteCommand previousTrack{5};
inline constexpr MRMediaRemoteCommand skipForward{17};
inline constexpr MRMediaRemoteCommand skipBackward{18};
inline constexpr MRMediaRemoteCommand changePlaybackRate{19};
inline constexpr MRMediaRemoteCommand seekToPlaybackPosition{24};
inline constexpr MRMediaRemoteCommand changeRepeatMode{25};
inline constexpr MRMediaRemoteCommand changeShuffleMode{26};
} // namespace MRCommand

} // namespace WexNowPlaying

template <>
struct std::hash<WexNowPlaying::MRMediaRemoteCommand> {
    std::size_t operator()(WexNowPlaying::MRMediaRemoteCommand command) const noexcept {
        return std::hash<std::int64_t>{}(command.rawValue);
    }
};
