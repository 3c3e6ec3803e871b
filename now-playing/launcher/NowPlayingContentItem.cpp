/*
 * Builds launcher items from recently played music and derives from each a playback request, an
 * artwork cache key, a keyed form and a hash. The kind decides what identifies the music: albums
 * and playlists play by the track list fetched in make, stations and songs by their own id.
 * Decoding checks what it reads, so an item restored from the cache has a known kind and, if it
 * has an artwork address, one with a scheme.
 */
#include "now-playing/launcher/NowPlayingContentItem.hpp"

#include "now-playing/launcher/MusicLibrary.hpp"
#include "now-playing/model/SHA256Hash.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Network/URLComponents.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexNowPlaying {

namespace {
constexpr int kArtworkSide = 300;
constexpr auto kArtworkImageKey = "artworkImage";
} // namespace

// The result is never of kind song, as no source kind maps to it; songs can still come from
// decode.
std::optional<NowPlayingContentItem> NowPlayingContentItem::make(const RecentlyPlayedMusicItem& recentlyPlayedItem,
                                                                 MusicLibrary& library) {
    using Source = RecentlyPlayedMusicItem::Kind;
    const auto& source = recentlyPlayedItem;
    NowPlayingContentItem item;
    item.id = source.id;
    item.title = source.title;
    switch (source.kind) {
    case Source::album:
    case Source::playlist: {
        auto tracks = library.trackIdentifiers(source);
        // A failed fetch drops the item, while an empty track list keeps it.
        if (!tracks) return std::nullopt;
        item.kind = source.kind == Source::album ? Kind::album : Kind::playlist;
        item.trackIdentifiers = std::move(*tracks);
        break;
    }
    case Source::station:
        item.kind = Kind::station;
        break;
    case Source::other:
        return std::nullopt;
    }
    // An item without artwork keeps an empty artworkURL and is still returned.
    if (source.hasArtwork) item.artworkURL = library.artworkURL(source, kArtworkSide, kArtworkSide);
    return item;
}

// All items without an address share one key, the hash of "-". The key depends on the address
// alone, so two items with the same artwork address share it too.
std::string NowPlayingContentItem::artworkCacheKey() const {
    const std::string text = artworkURL.value_or("-");
    return SHA256Hash(WexBase::Data(text.begin(), text.end()));
}

std::optional<NowPlayingSystemPlaybackQueueRequest> NowPlayingContentItem::systemPlaybackQueueRequest() const {
    switch (kind) {
    case Kind::album:
    case Kind::playlist:
        return NowPlayingSystemPlaybackQueueRequest::initWithTrackIdentifiers(trackIdentifiers);
    case Kind::station:
        return NowPlayingSystemPlaybackQueueRequest::initWithStationIdentifier(id);
    case Kind::song:
        // A song's trackIdentifiers are not consulted, since its id is itself the track
        // identifier.
        return NowPlayingSystemPlaybackQueueRequest::initWithTrackIdentifiers({id});
    }
    return std::nullopt;
}

// Coded by hand: the image's key is required although its content never fails.
void NowPlayingContentItem::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("kind", kind);
    encoder.encode("id", id);
    encoder.encode("title", title);
    encoder.encode("artworkURL", artworkURL);
    encoder.encode("trackIdentifiers", trackIdentifiers);
    encoder.encode(kArtworkImageKey, artworkImage);
}

NowPlayingContentItem NowPlayingContentItem::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    NowPlayingContentItem item;
    item.kind = decoder.decode<Kind>("kind");
    item.id = decoder.decode<std::string>("id");
    item.title = decoder.decode<std::string>("title");
    item.artworkURL = decoder.decodeIfPresent<std::string>("artworkURL");
    if (item.artworkURL) {
        // The text must parse and carry a scheme: a relative address such as covers/1.png has none
        // and is reported as corrupted data.
        const auto url = WexFoundation::URLComponents::parse(*item.artworkURL);
        if (!url || !url->scheme) decoder.throwDataCorrupted("artworkURL", "Invalid URL string.");
    }
    item.trackIdentifiers = decoder.decode<std::vector<std::string>>("trackIdentifiers");
    // A missing key fails as a missing text would; what it holds never does.
    if (!decoder.contains(kArtworkImageKey)) (void)decoder.decode<std::string>(kArtworkImageKey);
    item.artworkImage = decoder.decode<WexFoundation::CodableImage>(kArtworkImageKey);
    return item;
}

} // namespace WexNowPlaying

std::size_t std::hash<WexNowPlaying::NowPlayingContentItem>::operator()(
    const WexNowPlaying::NowPlayingContentItem& item) const noexcept {
    WexFoundation::Hasher hasher;
    // Equality is defaulted and takes in a new field by itself; this list, encode and decode have
    // to be extended by hand.
    hasher.combine(item.kind, item.id, item.title, item.artworkURL, item.trackIdentifiers, item.artworkImage);
    return hasher.finalize();
}
