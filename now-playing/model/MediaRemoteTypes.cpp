/*
 * Turns media-remote numbers into text by searching fixed tables, and codes a command as its bare
 * number. The description functions share one lookup and differ in the table and in what a miss
 * gives: modes, speed and media types fall back to a fixed word, a command to its number in
 * parentheses. Coding does not consult the tables, so a command without a name keeps its number.
 */
#include "now-playing/model/MediaRemoteTypes.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

#include <array>
#include <utility>

namespace WexNowPlaying {

namespace {

// Linear search in which the first match wins. Raw values widen to 64 bits, so signed and unsigned
// number types share it, and a negative number simply misses. The returned view points at a
// table's string literal or is the caller's own missing text.
template <std::size_t N>
std::string_view lookUp(const std::array<std::pair<std::int64_t, std::string_view>, N>& names, std::int64_t raw,
                        std::string_view missing) {
    for (const auto& [number, name] : names) {
        if (number == raw) return name;
    }
    return missing;
}

// The numbers have gaps, for example 16 and 29 to 99, so a number has to be searched for and
// cannot serve as an index. The stated size must match the rows: a larger one still compiles and
// adds pairs of 0 and an empty name at the end.
constexpr std::array<std::pair<std::int64_t, std::string_view>, 48> kCommandNames{{
    {0, "play"}, {1, "pause"}, {2, "togglePlayPause"}, {3, "stop"}, {4, "nextTrack"}, {5, "previousTrack"},
    {6, "advanceShuffleMode"}, {7, "advanceRepeatMode"}, {8, "beginFastForward"}, {9, "endFastForward"},
    {10, "beginRewind"}, {11, "endRewind"}, {12, "rewind15Seconds"}, {13, "fastForward15Seconds"},
    {14, "rewind30Seconds"}, {15, "fastForward30Seconds"}, {17, "skipForward"}, {18, "skipBackward"},
    {19, "changePlaybackRate"}, {20, "rateTrack"}, {21, "likeTrack"}, {22, "dislikeTrack"}, {23, "bookmarkTrack"},
    {24, "seekToPlaybackPosition"}, {25, "changeRepeatMode"}, {26, "changeShuffleMode"},
    {27, "enableLanguageOption"}, {28, "disableLanguageOption"}, {100, "nextChapter"}, {101, "previousChapter"},
    {102, "nextAlbum"}, {103, "previousAlbum"}, {104, "nextPlaylist"}, {105, "previousPlaylist"},
    {106, "banTrack"}, {107, "addTrackToWishList"}, {108, "removeTrackFromWishList"}, {109, "nextInContext"},
    {110, "previousInContext"}, {116, "resetPlaybackTimeout"}, {121, "createRadioStation"},
    {122, "setPlaybackQueue"}, {125, "insertIntoPlaybackQueue"}, {127, "addNowPlayingItemToLibrary"},
    {128, "addItemToLibrary"}, {129, "removeFromPlaybackQueue"}, {130, "reorderPlaybackQueue"},
    {131, "playItemInPlaybackQueue"},
}};

using Names = std::pair<std::int64_t, std::string_view>;
// There is no row for 0 here or in the shuffle table, so mode 0 reads as unknown.
constexpr std::array<Names, 3> kRepeatModeNames{{{1, "none"}, {2, "one"}, {3, "all"}}};
constexpr std::array<Names, 3> kShuffleModeNames{{{1, "off"}, {2, "albums"}, {3, "songs"}}};
constexpr std::array<Names, 3> kSpeedNames{{{0, "normal"}, {1, "faster"}, {2, "slower"}}};
constexpr std::array<Names, 3> kMediaTypeNames{{{0, "none"}, {1, "audio"}, {2, "video"}}};
constexpr std::array<Names, 8> kMediaSubtypeNames{{{0, "none"}, {1, "music"}, {2, "tvShow"}, {3, "movie"},
                                                   {4, "podcast"}, {5, "audiobook"}, {6, "iTunesU"}, {7, "homeMedia"}}};

constexpr std::string_view kUnknown = "unknown";

} // namespace

std::string_view repeatModeDescription(MRRepeatMode mode) { return lookUp(kRepeatModeNames, mode, kUnknown); }

std::string_view shuffleModeDescription(MRShuffleMode mode) { return lookUp(kShuffleModeNames, mode, kUnknown); }

std::string_view playbackSpeedDescription(MRPlaybackSpeed speed) { return lookUp(kSpeedNames, speed, kUnknown); }

std::string_view mediaTypeDescription(MRContentItemMediaType type) { return lookUp(kMediaTypeNames, type, kUnknown); }

std::string_view mediaSubtypeDescription(MRContentItemMediaSubType subtype) {
    return lookUp(kMediaSubtypeNames, subtype, kUnknown);
}

std::string MRMediaRemoteCommand::description() const {
    // An empty name stands for a miss, so no row of the table may carry one.
    const auto name = lookUp(kCommandNames, rawValue, {});
    if (!name.empty()) return std::string(name);
    return "(" + std::to_string(rawValue) + ")";
}

void MRMediaRemoteCommand::encode(WexFoundation::Coding::Encoder& encoder) const { encoder.encodeInteger(rawValue); }

MRMediaRemoteCommand MRMediaRemoteCommand::decode(WexFoundation::Coding::Decoder& decoder) {
    return {decoder.decodeInteger()};
}

} // namespace WexNowPlaying
