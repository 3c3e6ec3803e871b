#pragma once

// One piece of playable music content of the launcher: an album, playlist,
// station or song of the user's music library, identified by `id`.
//
// Equality and hashing take all six fields (two items that differ only in
// their attached image differ). Keyed form: "kind" (raw value), "id",
// "title", "artworkURL" (only when present), "trackIdentifiers",
// "artworkImage" (PNG data, or an empty record for no image). Reading
// requires every key but "artworkURL"; a kind naming no case fails, while
// any "artworkImage" content (null, garbage) reads as no image.

#include "now-playing/launcher/PlayableContent.hpp"

#include "WexFoundation/Coding/CodableImage.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace WexNowPlaying {

class MusicLibrary;
struct RecentlyPlayedMusicItem;

struct NowPlayingContentItem {
    enum class Kind { song, album, playlist, station };

    Kind kind = Kind::song;
    std::string id;
    std::string title;
    // The artwork's address at 300 by 300.
    std::optional<std::string> artworkURL;
    std::vector<std::string> trackIdentifiers;
    WexFoundation::CodableImage artworkImage;

    // The item of a recently played album, playlist or station (albums and
    // playlists with their tracks fetched again); none for other items and
    // when the fetch fails. Never throws.
    static std::optional<NowPlayingContentItem> make(const RecentlyPlayedMusicItem& recentlyPlayedItem,
                                                     MusicLibrary& library);

    // SHA-256 of the artwork URL's text (of "-" without one), lower-case hex.
    std::string artworkCacheKey() const;
    // Always a request: tracks for albums and playlists (also none), the
    // station, or the song's own id as a one-track list.
    std::optional<NowPlayingSystemPlaybackQueueRequest> systemPlaybackQueueRequest() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static NowPlayingContentItem decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const NowPlayingContentItem&, const NowPlayingContentItem&) = default;
};

static_assert(PlayableContent<NowPlayingContentItem>);

} // namespace WexNowPlaying

template <>
struct WexFoundation::EnumTraits<WexNowPlaying::NowPlayingContentItem::Kind> {
    using E = WexNowPlaying::NowPlayingContentItem::Kind;
    static constexpr std::string_view typeName = "Kind";
    static constexpr EnumCase<E> cases[] = {
        {E::song, 0, "song"}, {E::album, 1, "album"}, {E::playlist, 2, "playlist"}, {E::station, 3, "station"}};
};

template <>
struct std::hash<WexNowPlaying::NowPlayingContentItem> {
    std::size_t operator()(const WexNowPlaying::NowPlayingContentItem& item) const noexcept;
};
