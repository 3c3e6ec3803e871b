#pragma once

// How an MPRIS player reads as media-remote values: playback states,
// supported commands, the method call a command becomes, the item
// identifier and the now-playing info of its track. Pure functions over a
// snapshot of the player's properties (MprisPlayerState), which the MPRIS
// backend keeps from the player's signals.
//
// Times: positions and lengths in microseconds, as MPRIS gives them; points
// in time in seconds since 2001-01-01 (the info dictionary's reference).

#include "platform/mediaremote/Handles.hpp"
#include "platform/mediaremote/MediaRemote.hpp"

#include "WexBase/Value.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::mediaremote {

// Bounds on what a player may hand over.
inline constexpr std::size_t kMaximumTextBytes = 4096;
inline constexpr std::size_t kMaximumListEntries = 64;
inline constexpr std::string_view kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

struct MprisTrack {
    std::optional<std::string> trackId{};
    bool trackIdIsObjectPath = false;
    std::optional<std::string> title{};
    std::optional<std::string> album{};
    std::vector<std::string> artists{};
    std::optional<std::string> url{};
    std::optional<std::string> artUrl{};
    std::optional<std::int64_t> lengthMicroseconds{}; // above 0 when present
    friend bool operator==(const MprisTrack&, const MprisTrack&) = default;
};

struct MprisPlayerState {
    std::string playbackStatus{};
    std::optional<std::string> loopStatus{};
    std::optional<bool> shuffle{};
    std::optional<double> rate{}; // finite
    std::optional<double> minimumRate{};
    std::optional<double> maximumRate{};
    // CanControl, CanPlay, CanPause, CanSeek, CanGoNext, CanGoPrevious (absent: false).
    std::map<std::string, bool> can{};
    MprisTrack track{};
    // The position anchor: where the player was at anchorTime.
    std::int64_t anchorMicroseconds = 0;
    double anchorTime = 0;
};

// Playing 1, Paused 2, Stopped 3, anything else 0.
std::uint32_t playbackStateFromStatus(const std::string& status);

// `text` cut to at most kMaximumTextBytes without splitting a UTF-8 character.
std::string boundedText(std::string text);

// The commands the player's Can* properties allow (none without CanControl).
std::vector<MRCommandInfo> supportedCommands(const MprisPlayerState& state);

// The position the player has reached at `now`, extrapolated from the anchor
// at the player's rate while it plays.
std::int64_t extrapolatedPosition(const MprisPlayerState& state, double now);
// The anchor moved to `position` at `now` when that is more than a second
// off the extrapolation; false when it stays.
bool reanchorIfOff(MprisPlayerState& state, std::int64_t position, double now);

// What a command becomes on the bus.
struct MprisMethodCall {
    std::string method{}; // Play, Pause, PlayPause, Stop, Next, Previous
    friend bool operator==(const MprisMethodCall&, const MprisMethodCall&) = default;
};
struct MprisSeek {
    std::int64_t offsetMicroseconds = 0;
    friend bool operator==(const MprisSeek&, const MprisSeek&) = default;
};
struct MprisSetPosition {
    std::string trackId{};
    std::int64_t positionMicroseconds = 0;
    friend bool operator==(const MprisSetPosition&, const MprisSetPosition&) = default;
};
struct MprisSetProperty {
    std::string name{}; // Rate, LoopStatus, Shuffle
    std::variant<double, std::string, bool> value{};
    friend bool operator==(const MprisSetProperty&, const MprisSetProperty&) = default;
};
using MprisCommand = std::variant<MprisMethodCall, MprisSeek, MprisSetPosition, MprisSetProperty>;

// The call for `command` with its options, or the status it fails with.
std::variant<MprisCommand, CommandStatus> mprisCommand(std::uint32_t command,
                                                        const std::optional<WexBase::Value::Dictionary>& options,
                                                        const MprisPlayerState& state, double now);

// The item's identifier: the track id, else the SHA-256 (hex) of the player
// and the track's URL, else of the player and "title|artist|album".
std::string itemIdentifier(const MprisTrack& track, const std::string& player);
// A 63-bit number from the item identifier, for the info's unique identifier.
std::int64_t uniqueIdentifierOf(const std::string& itemIdentifier);

// What identifies a track's item: its identifier and that number. Both
// digests depend on the track and the player only, so a player's changes of
// state keep one identity until the track or the player changes.
struct MprisItemIdentity {
    std::string identifier;
    std::int64_t uniqueIdentifier = 0;
};
MprisItemIdentity itemIdentity(const MprisTrack& track, const std::string& player);

// The now-playing info of the player's track (artwork not included).
WexBase::Value::Dictionary nowPlayingInfo(const MprisPlayerState& state, const std::string& player);
// The same with the track's identity already known.
WexBase::Value::Dictionary nowPlayingInfo(const MprisPlayerState& state, const MprisItemIdentity& identity);

} // namespace platform::mediaremote
