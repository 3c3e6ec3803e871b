#pragma once

// The item playing at one media origin: identity, titles, artwork, store
// identifiers, media kind, playback and a few flags. Records start from
// placeholder() (or a keyed form) and follow the origin's info dictionaries
// through update(), which reports whether anything changed.
//
// The info dictionary: text keys (kNowPlayingInfoContentItemIdentifier and the
// other "kMRMediaRemoteNowPlayingInfo…" keys, and the injected
// "kNowPlayingInfoInjected…" keys); a value of another type than its key's
// counts as absent. Numbers: doubles read integers and reals; integer keys
// read integers within the field's range.
//
// Keyed form, in this order: "id", "artworkCacheKey", "title" (required),
// "album", "artist" (when present), "artwork" (required key; its PNG bytes or
// an empty record), "artworkData", "genre", "storeData" (when present),
// "mediaType", "mediaSubType", "playback" (required), "details" (when
// present), "isAlwaysLive", "podcastChapterTitle" (when present), "isLiked";
// a missing "isAlwaysLive" or "isLiked" reads as false.
//
//   NowPlayingInfo info = NowPlayingInfo::placeholder();
//   bool changed = info.update(dictionary);   // throws NowPlayingInfo::ParsingError

#include "now-playing/model/DetailedInfo.hpp"
#include "now-playing/model/DisplayItemIdentity.hpp"
#include "now-playing/model/MediaRemoteTypes.hpp"
#include "now-playing/model/NowPlayingCommand.hpp"
#include "now-playing/model/PlaybackData.hpp"
#include "now-playing/model/PlaybackSnapshot.hpp"
#include "now-playing/model/StoreData.hpp"
#include "now-playing/model/TimeFormatter.hpp"

#include "WexFoundation/Coding/CodableImage.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexBase/Error.hpp"
#include "WexBase/Value.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace WexNowPlaying {

inline constexpr std::string_view kNowPlayingInfoContentItemIdentifier =
    "kMRMediaRemoteNowPlayingInfoContentItemIdentifier";
inline constexpr std::string_view kNowPlayingInfoArtworkData = "kMRMediaRemoteNowPlayingInfoArtworkData";

// The keys the bridge adds to an item's info.
inline constexpr std::string_view kNowPlayingInfoInjectedMediaTypeKey = "kNowPlayingInfoInjectedMediaTypeKey";
inline constexpr std::string_view kNowPlayingInfoInjectedMediaSubtypeKey = "kNowPlayingInfoInjectedMediaSubtypeKey";
inline constexpr std::string_view kNowPlayingInfoInjectedStartTimeKey = "kNowPlayingInfoInjectedStartTimeKey";
inline constexpr std::string_view kNowPlayingInfoInjectedElapsedTimeTimestampTimeKey =
    "kNowPlayingInfoInjectedElapsedTimeTimestampTimeKey";
inline constexpr std::string_view kNowPlayingInfoInjectedUserInfoKey = "kNowPlayingInfoInjectedUserInfoKey";
inline constexpr std::string_view kNowPlayingInfoInjectedPlaybackStateKey = "kNowPlayingInfoInjectedPlaybackStateKey";
inline constexpr std::string_view kNowPlayingInfoInjectedIsLikedKey = "kNowPlayingInfoInjectedIsLikedKey";

struct NowPlayingInfo {
    using PlaybackData = WexNowPlaying::PlaybackData;
    using PlaybackSnapshot = WexNowPlaying::PlaybackSnapshot;
    using StoreData = WexNowPlaying::StoreData;
    using DetailedInfo = WexNowPlaying::DetailedInfo;
    using DisplayItemIdentity = WexNowPlaying::DisplayItemIdentity;

    // The error of update(): "Dictionary didn't match expected type" or
    // "Failed to parse kMRMediaRemoteNowPlayingInfoContentItemIdentifier".
    class ParsingError : public WexBase::Error {
    public:
        using WexBase::Error::Error;
    };

    std::string id;
    // The SHA-256 text of artworkData, or a random UUID.
    std::string artworkCacheKey;
    std::string title;
    std::optional<std::string> album;
    std::optional<std::string> artist;
    // The image: PNG bytes only (the media-remote layer hands artwork over as PNG).
    WexFoundation::CodableImage artwork;
    // The artwork's bytes as the player gave them.
    std::optional<WexBase::Data> artworkData;
    std::optional<std::string> genre;
    std::optional<StoreData> storeData;
    MRContentItemMediaType mediaType = 0;
    MRContentItemMediaSubType mediaSubType = 0;
    PlaybackData playback;
    std::optional<DetailedInfo> details;
    bool isAlwaysLive = false;
    std::optional<std::string> podcastChapterTitle;
    bool isLiked = false;

    // "_______PLACEHOLDER"
    static constexpr std::string_view placeholderID = "_______PLACEHOLDER";
    static constexpr std::string_view placeholderTimeString = WexNowPlaying::placeholderTimeString;
    // id, artwork key and title placeholderID, paused, repeat none, shuffle off.
    static const NowPlayingInfo& placeholder();
    // Off when the app-group Boolean "WMDisableNowPlayingInfoExpiration" is on;
    // read once per process.
    static bool invalidationPoliciesEnabled();

    // Applies an info dictionary; true when the record changed or became a new
    // item. Throws ParsingError, leaving the record unchanged, when the value is
    // no dictionary or has no text item identifier.
    bool update(const WexBase::Value& info);
    bool update(const WexBase::Value::Dictionary& info);

    bool isPlaceholder() const { return id == placeholderID; }
    bool hasPlaceholderValueForAnyProperty() const;
    // Live, or neither a position nor a duration.
    bool hasUnavailablePlaybackTimeline() const;
    // The chapter title, else the artist.
    const std::optional<std::string>& subtitle() const;
    PlaybackSnapshot playbackSnapshot() const { return PlaybackSnapshot::make(*this); }
    DisplayItemIdentity displayItemIdentity() const;

    // The stored command of that number when it is enabled.
    std::optional<NowPlayingCommand> supportedCommand(MRMediaRemoteCommand number) const;
    // Supported, or a skip (17, 18) of an item whose player can seek (24).
    bool isSupportedCommand(MRMediaRemoteCommand number) const;
    // The command, enabled exactly when it is supported.
    NowPlayingCommand command(const NowPlayingCommand& command) const;
    // A supported skip as a seek (24) to the position at `now` plus or minus
    // the skip interval (forward not below 0, backward not limited); any other
    // command unchanged.
    NowPlayingCommand effectiveSkipCommand(const NowPlayingCommand& command, WexBase::Date now) const;

    // mediaSubType, or for 0: podcast (4) from a duration of 600 s, else music (1).
    MRContentItemMediaSubType effectiveMediaSubtype() const;
    bool isPodcastEpisode() const;
    // A podcast or a video.
    bool prefersSkipCommandsOverTrackNavigation() const;
    // The back (forward) button's command: a skip by `interval` seconds for
    // items that prefer skips and for TV shows, movies, audiobooks and iTunes
    // U; the previous (next) track for music and home media; otherwise the
    // track command, disabled. Enabled as the item supports it.
    NowPlayingCommand backCommand(std::int64_t interval) const;
    NowPlayingCommand forwardCommand(std::int64_t interval) const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static NowPlayingInfo decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const NowPlayingInfo&, const NowPlayingInfo&) = default;
};

} // namespace WexNowPlaying

template <>
struct std::hash<WexNowPlaying::NowPlayingInfo> {
    std::size_t operator()(const WexNowPlaying::NowPlayingInfo& info) const noexcept;
};
