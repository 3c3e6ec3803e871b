/*
 * Folds successive info dictionaries into one record of the playing item, then answers from that
 * record which subtitle, identity and button commands fit it. update() falls back to the
 * placeholder when the item identifier changes and otherwise overwrites just what the dictionary
 * brings, so a partial dictionary keeps the earlier values. The command queries look in
 * playback.commands, which update() does not fill from the dictionary. The button methods first
 * choose between skip and track commands by media kind, then set the enabled flag from those
 * stored commands.
 */
#include "now-playing/model/NowPlayingInfo.hpp"

#include "now-playing/model/PlaybackDataProtocol.hpp"
#include "now-playing/model/SHA256Hash.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexBase/UUID.hpp"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>

template <>
struct WexFoundation::Coding::RecordFields<WexNowPlaying::NowPlayingInfo> {
    using R = WexNowPlaying::NowPlayingInfo;
    // Keyed coding and hashing both walk this table, so its order is the order of the keyed form.
    // A field left out would be neither stored nor hashed, though the defaulted == would still
    // compare it.
    static constexpr auto table = fields(
        field("id", &R::id), field("artworkCacheKey", &R::artworkCacheKey), field("title", &R::title),
        field("album", &R::album), field("artist", &R::artist), field("artwork", &R::artwork),
        field("artworkData", &R::artworkData), field("genre", &R::genre), field("storeData", &R::storeData),
        field("mediaType", &R::mediaType), field("mediaSubType", &R::mediaSubType), field("playback", &R::playback),
        field("details", &R::details), field("isAlwaysLive", &R::isAlwaysLive, zeroWhenMissing),
        field("podcastChapterTitle", &R::podcastChapterTitle), field("isLiked", &R::isLiked, zeroWhenMissing));
};

namespace WexNowPlaying {

namespace {

namespace key {
constexpr std::string_view title = "kMRMediaRemoteNowPlayingInfoTitle";
constexpr std::string_view isAlwaysLive = "kMRMediaRemoteNowPlayingInfoIsAlwaysLive";
constexpr std::string_view duration = "kMRMediaRemoteNowPlayingInfoDuration";
constexpr std::string_view elapsedTime = "kMRMediaRemoteNowPlayingInfoElapsedTime";
constexpr std::string_view artist = "kMRMediaRemoteNowPlayingInfoArtist";
constexpr std::string_view repeatMode = "kMRMediaRemoteNowPlayingInfoRepeatMode";
constexpr std::string_view shuffleMode = "kMRMediaRemoteNowPlayingInfoShuffleMode";
constexpr std::string_view playbackRate = "kMRMediaRemoteNowPlayingInfoPlaybackRate";
constexpr std::string_view albumID = "kMRMediaRemoteNowPlayingInfoAlbumiTunesStoreAdamIdentifier";
constexpr std::string_view artistID = "kMRMediaRemoteNowPlayingInfoArtistiTunesStoreAdamIdentifier";
constexpr std::string_view trackID = "kMRMediaRemoteNowPlayingInfoiTunesStoreIdentifier";
constexpr std::string_view subscriptionID = "kMRMediaRemoteNowPlayingInfoiTunesStoreSubscriptionAdamIdentifier";
constexpr std::string_view album = "kMRMediaRemoteNowPlayingInfoAlbum";
constexpr std::string_view playbackState = kNowPlayingInfoInjectedPlaybackStateKey;
constexpr std::string_view isLiked = kNowPlayingInfoInjectedIsLikedKey;
constexpr std::string_view startTime = kNowPlayingInfoInjectedStartTimeKey;
constexpr std::string_view timestamp = kNowPlayingInfoInjectedElapsedTimeTimestampTimeKey;
constexpr std::string_view mediaType = kNowPlayingInfoInjectedMediaTypeKey;
constexpr std::string_view mediaSubtype = kNowPlayingInfoInjectedMediaSubtypeKey;
constexpr std::string_view userInfo = kNowPlayingInfoInjectedUserInfoKey;
} // namespace key

// In seconds, and inclusive: an item of exactly this length already counts as a podcast when its
// subtype is 0.
constexpr double kPodcastMinimumDuration = 600;
constexpr MRContentItemMediaSubType kSubtypeMusic = 1;
constexpr MRContentItemMediaSubType kSubtypePodcast = 4;
constexpr MRContentItemMediaType kMediaTypeVideo = 2;

// Typed reads of the info dictionary: a value of another type is absent.
class InfoReader {
public:
    // Only a reference is kept, so the dictionary must outlive the reader.
    explicit InfoReader(const WexBase::Value::Dictionary& info) : info_(info) {}

    const std::string* text(std::string_view key) const {
        const auto* value = info_.find(key);
        return value ? value->stringValue() : nullptr;
    }
    std::optional<bool> flag(std::string_view key) const {
        const auto* value = info_.find(key);
        return value ? value->boolValue() : std::nullopt;
    }
    std::optional<double> number(std::string_view key) const {
        const auto* value = info_.find(key);
        return value ? value->numberValue() : std::nullopt;
    }
    template <class T>
    std::optional<T> integer(std::string_view key) const {
        const auto* value = info_.find(key);
        if (!value) return std::nullopt;
        const auto raw = value->integerValue();
        // A number outside the range of T is dropped instead of being cut down by the cast. With a
        // 32-bit T, 4294967297 would otherwise arrive as 1.
        if (!raw || *raw < std::numeric_limits<T>::min() || *raw > std::int64_t(std::numeric_limits<T>::max())) {
            return std::nullopt;
        }
        return static_cast<T>(*raw);
    }
    const WexBase::Data* bytes(std::string_view key) const {
        const auto* value = info_.find(key);
        return value ? value->dataValue() : nullptr;
    }
    const WexBase::Value::Dictionary* dictionary(std::string_view key) const {
        const auto* value = info_.find(key);
        return value ? value->dictionaryValue() : nullptr;
    }

private:
    const WexBase::Value::Dictionary& info_;
};

// Replaces the field with a present value that differs; NaN always differs.
template <class T, class U>
void takeIfChanged(T& field, const std::optional<U>& value, bool& changed) {
    if (!value) return;
    // Converted first and compared afterwards, so a value that ends up equal to the stored one in
    // the field's own type is not reported as a change.
    const T next = static_cast<T>(*value);
    if (next != field) {
        field = next;
        changed = true;
    }
}

bool isBlank(std::string_view text) {
    for (const char c : text) {
        // std::isspace is undefined for negative arguments other than EOF, and bytes of non-ASCII
        // text are negative where char is signed, hence the cast.
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string randomKey() { return WexBase::UUID().uuidString(); }

} // namespace

const NowPlayingInfo& NowPlayingInfo::placeholder() {
    // Built on the first call; the language guards this initialization when several threads arrive
    // together.
    static const NowPlayingInfo record = [] {
        NowPlayingInfo info;
        info.id = std::string(placeholderID);
        info.artworkCacheKey = std::string(placeholderID);
        info.title = std::string(placeholderID);
        info.playback.state = kMRPlaybackStatePaused;
        info.playback.repeatMode = 1;  // none
        info.playback.shuffleMode = 1; // off
        return info;
    }();
    return record;
}

bool NowPlayingInfo::invalidationPoliciesEnabled() {
    // The stored switch turns the policies off, so its value is negated, and an absent value
    // leaves them on.
    static const bool enabled =
        !WexFoundation::wexloGroupDefaults().boolForKey("WMDisableNowPlayingInfoExpiration").value_or(false);
    return enabled;
}

bool NowPlayingInfo::update(const WexBase::Value& info) {
    const auto* dictionary = info.dictionaryValue();
    if (!dictionary) throw ParsingError("Dictionary didn't match expected type");
    return update(*dictionary);
}

// The order of the steps matters. The identifier comes first, because a new item must start from
// clean values. The title is handled before the playback fields, because its artwork test looks at
// their old state. The album comes last, because the podcast test behind the chapter title needs
// the new duration and subtype.
bool NowPlayingInfo::update(const WexBase::Value::Dictionary& info) {
    const InfoReader read(info);
    const std::string* itemID = read.text(kNowPlayingInfoContentItemIdentifier);
    if (info.empty() || !itemID) throw ParsingError("Failed to parse kMRMediaRemoteNowPlayingInfoContentItemIdentifier");

    const bool isNewItem = *itemID != id;
    // Another identifier drops everything held for the previous item, its commands, details and
    // liked flag included. Until a title arrives, the new item shows the placeholder's.
    if (isNewItem) {
        *this = placeholder();
        id = *itemID;
    }
    bool changed = isNewItem;

    const std::string* newTitle = read.text(key::title);
    // These are the values as they will stand after this update, with the stored ones filling in
    // for absent keys.
    const bool live = read.flag(key::isAlwaysLive).value_or(isAlwaysLive);
    const double duration = read.number(key::duration).value_or(playback.duration);
    const double elapsed = read.number(key::elapsedTime).value_or(playback.elapsedTime);

    // The last part of noTimeline still sees the stored playback. A record at position 0 and
    // duration 0 that gets a new title together with a duration of 200 therefore also loses its
    // old artwork.
    if (newTitle && *newTitle != title) {
        // Without a timeline a new title under the same id is a new piece (a
        // live stream's next song): its old artwork no longer fits.
        const bool noTimeline = live || (duration == 0 && elapsed == 0) || hasUnavailablePlaybackTimeline();
        if (!isNewItem && noTimeline) {
            // With artworkData cleared, artwork further on in the same dictionary counts as new
            // even if its bytes are the old ones, and its hash then replaces the random key.
            artwork = {};
            artworkData.reset();
            artworkCacheKey = randomKey();
        }
        title = *newTitle;
        changed = true;
    }
    if (const std::string* newArtist = read.text(key::artist); newArtist && artist != *newArtist) {
        artist = *newArtist;
        changed = true;
    }

    takeIfChanged(playback.repeatMode, read.integer<MRRepeatMode>(key::repeatMode), changed);
    takeIfChanged(playback.shuffleMode, read.integer<MRShuffleMode>(key::shuffleMode), changed);
    // Duration and position are read again without the stored fallbacks, so an absent key writes
    // nothing.
    takeIfChanged(playback.duration, read.number(key::duration), changed);
    takeIfChanged(playback.elapsedTime, read.number(key::elapsedTime), changed);
    takeIfChanged(playback.playbackRate, read.number(key::playbackRate), changed);
    takeIfChanged(playback.state, read.integer<MRPlaybackState>(key::playbackState), changed);
    takeIfChanged(isLiked, read.flag(key::isLiked), changed);
    takeIfChanged(playback.playbackStartTime, read.number(key::startTime), changed);
    takeIfChanged(playback.elapsedTimeTimestamp, read.number(key::timestamp), changed);
    takeIfChanged(mediaType, read.integer<MRContentItemMediaType>(key::mediaType), changed);
    takeIfChanged(mediaSubType, read.integer<MRContentItemMediaSubType>(key::mediaSubtype), changed);

    if (const auto* userInfo = read.dictionary(key::userInfo)) {
        // A user info from which no details can be made leaves the earlier details in place.
        if (auto derived = DetailedInfo::make(*userInfo); derived && details != derived) {
            details = std::move(derived);
            changed = true;
        }
    }

    const WexBase::Data* art = read.bytes(kNowPlayingInfoArtworkData);
    if (art && !art->empty()) {
        // Comparing the bytes first spares the PNG test and the hash when a player sends the same
        // artwork again.
        if (artworkData != *art) {
            // Bytes that are no PNG keep the old image but still replace the bytes and the key.
            if (WexFoundation::CodableImage::isPNG(*art)) artwork.wrappedValue = *art;
            artworkData = *art;
            artworkCacheKey = SHA256Hash(*art);
            changed = true;
        }
    } else if (isNewItem) {
        // Without this key, all new items lacking artwork would share the placeholder's key. For a
        // known item, missing or empty bytes keep the stored artwork and key.
        artworkCacheKey = randomKey();
    }

    // Must stay after the title step, which reads the old flag through
    // hasUnavailablePlaybackTimeline().
    takeIfChanged(isAlwaysLive, std::optional<bool>(live), changed);

    const auto albumID = read.integer<std::int64_t>(key::albumID);
    const auto artistID = read.integer<std::int64_t>(key::artistID);
    const auto trackID = read.integer<std::int64_t>(key::trackID);
    const auto subscriptionID = read.integer<std::int64_t>(key::subscriptionID);
    // The four identifiers are taken together or not at all, so a dictionary with three of them
    // cannot mix a new item's numbers with older ones.
    if (albumID && artistID && trackID && subscriptionID) {
        const StoreData store{*albumID, *artistID, *trackID, *subscriptionID};
        if (storeData != store) {
            storeData = store;
            changed = true;
        }
    }

    const std::string* newAlbum = read.text(key::album);
    // The chapter title is worked out only when the album text changes; a new duration or subtype
    // alone leaves it as it was.
    if (!newAlbum || album == *newAlbum) return changed;
    album = *newAlbum;
    // With subtype 0 and a duration of 1800, the album text becomes the chapter title and
    // subtitle() prefers it to the artist. At 300 the item counts as music and the chapter title
    // is cleared.
    podcastChapterTitle = isPodcastEpisode() && !isBlank(*newAlbum) ? album : std::nullopt;
    return true;
}

bool NowPlayingInfo::hasPlaceholderValueForAnyProperty() const {
    // Differs from isPlaceholder() for an item that has its identifier but has not received a
    // title yet.
    return id == placeholderID || artworkCacheKey == placeholderID || title == placeholderID;
}

bool NowPlayingInfo::hasUnavailablePlaybackTimeline() const {
    // Both numbers must be 0: a position of 12 with a duration of 0 still counts as a timeline.
    return isAlwaysLive || (playback.elapsedTime == 0 && playback.duration == 0);
}

// The reference points into this record, so it follows later updates and must not outlive the
// record.
const std::optional<std::string>& NowPlayingInfo::subtitle() const {
    return podcastChapterTitle ? podcastChapterTitle : artist;
}

// With a timeline the identifier alone tells items apart. Without one, several songs can pass
// under the same identifier, so title and artist become part of the identity.
DisplayItemIdentity NowPlayingInfo::displayItemIdentity() const {
    if (!hasUnavailablePlaybackTimeline()) return {id, std::nullopt, std::nullopt};
    return {id, title, artist};
}

std::optional<NowPlayingCommand> NowPlayingInfo::supportedCommand(MRMediaRemoteCommand number) const {
    const auto found = playback.commands.find(number);
    // A command that is stored but disabled is treated like one that is not stored.
    if (found == playback.commands.end() || !found->second.isEnabled) return std::nullopt;
    return found->second;
}

bool NowPlayingInfo::isSupportedCommand(MRMediaRemoteCommand number) const {
    if (supportedCommand(number)) return true;
    // Seeking can stand in for a skip because effectiveSkipCommand() turns the skip into a seek. A
    // player that enables only seeking thus supports both skips, but not the next or previous
    // track.
    const bool isSkip = number == MRCommand::skipForward || number == MRCommand::skipBackward;
    return isSkip && supportedCommand(MRCommand::seekToPlaybackPosition).has_value();
}

NowPlayingCommand NowPlayingInfo::command(const NowPlayingCommand& command) const {
    // The copy keeps the caller's other values, such as the skip interval; the enabled flag that
    // came with it is overwritten.
    NowPlayingCommand result = command;
    result.isEnabled = isSupportedCommand(command.id);
    return result;
}

NowPlayingCommand NowPlayingInfo::effectiveSkipCommand(const NowPlayingCommand& command, WexBase::Date now) const {
    const bool forward = command.id == MRCommand::skipForward;
    if (!forward && command.id != MRCommand::skipBackward) return command;
    if (!supportedCommand(command.id) && !supportedCommand(MRCommand::seekToPlaybackPosition)) return command;
    const double position = calculatedElapsedTime(playback, now, true);
    const double interval = command.skipInterval();
    // At position 10 with an interval of 15, forward gives 25 and backward gives -5, which is
    // passed on as it is.
    double target = forward ? position + interval : position - interval;
    if (forward && !(target >= 0)) target = 0; // below 0 or NaN
    return NowPlayingCommand::seek(target);
}

MRContentItemMediaSubType NowPlayingInfo::effectiveMediaSubtype() const {
    if (mediaSubType != 0) return mediaSubType;
    // For subtype 0, 599 seconds gives music and 600 gives a podcast. A duration of 0 or NaN fails
    // the comparison and gives music.
    return playback.duration >= kPodcastMinimumDuration ? kSubtypePodcast : kSubtypeMusic;
}

bool NowPlayingInfo::isPodcastEpisode() const { return effectiveMediaSubtype() == kSubtypePodcast; }

bool NowPlayingInfo::prefersSkipCommandsOverTrackNavigation() const {
    // The media type counts whatever the subtype says, so a video with the music subtype also gets
    // skip buttons.
    return isPodcastEpisode() || mediaType == kMediaTypeVideo;
}

namespace {
// The rule of both buttons, given the track and the skip command of one direction.
NowPlayingCommand navigationCommand(const NowPlayingInfo& info, const NowPlayingCommand& track, const NowPlayingCommand& skip) {
    // Decided before the switch, which is why the podcast subtype, 4, has no case below.
    if (info.prefersSkipCommandsOverTrackNavigation()) return info.command(skip);
    switch (info.effectiveMediaSubtype()) {
    case 1: // music
    case 7: // home media
        return info.command(track);
    case 2: // TV show
    case 3: // movie
    case 5: // audiobook
    case 6: // iTunes U
        return info.command(skip);
    default:
        // Reached by subtypes not listed above, such as 8. The track command stays disabled here
        // even if the player supports it.
        return track.disabled(true);
    }
}
} // namespace

// The interval matters only when the rule picks the skip; the track command does not use it.
NowPlayingCommand NowPlayingInfo::backCommand(std::int64_t interval) const {
    return navigationCommand(*this, NowPlayingCommand::previousTrack(),
                             NowPlayingCommand::skipBackward(static_cast<double>(interval)));
}

NowPlayingCommand NowPlayingInfo::forwardCommand(std::int64_t interval) const {
    return navigationCommand(*this, NowPlayingCommand::nextTrack(),
                             NowPlayingCommand::skipForward(static_cast<double>(interval)));
}

void NowPlayingInfo::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

// The extra read of a missing "artwork" is made for its failure alone, which is why its result is
// discarded.
NowPlayingInfo NowPlayingInfo::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    // The image reads a missing key as no image; the record requires the key.
    if (!decoder.contains("artwork")) (void)decoder.decode<WexBase::Value>("artwork");
    return WexFoundation::Coding::decodeFields<NowPlayingInfo>(decoder);
}

} // namespace WexNowPlaying

std::size_t std::hash<WexNowPlaying::NowPlayingInfo>::operator()(const WexNowPlaying::NowPlayingInfo& info) const noexcept {
    // Equal records give equal hashes as long as the table lists only fields that == compares.
    return WexFoundation::Coding::hashFields(info);
}
