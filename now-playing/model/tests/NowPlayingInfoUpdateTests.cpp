/*
 * Exercises update, which merges a media-remote dictionary into an info record and reports whether
 * anything changed. Most tests start from one ordinary song, apply a small dictionary, and compare
 * the whole record with an expected one, so an unwanted side effect shows as well as a missing
 * one. The rules checked are when a dictionary means a new item or a new piece, which values count
 * as absent, and how artwork, its cache key and podcast chapters follow. A dictionary that cannot
 * be parsed must throw and leave the record alone.
 */
#include "NowPlayingFixtures.hpp"

#include "now-playing/model/NowPlayingInfo.hpp"
#include "now-playing/model/SHA256Hash.hpp"

#include "WexBase/UUID.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace WexNowPlaying;
using namespace WexNowPlaying::testing;
using WexBase::Value;

namespace {

const std::string kID(kNowPlayingInfoContentItemIdentifier);
const std::string kArt(kNowPlayingInfoArtworkData);
const std::string kTitle = "kMRMediaRemoteNowPlayingInfoTitle";
const std::string kLive = "kMRMediaRemoteNowPlayingInfoIsAlwaysLive";
const std::string kDuration = "kMRMediaRemoteNowPlayingInfoDuration";
const std::string kElapsed = "kMRMediaRemoteNowPlayingInfoElapsedTime";
const std::string kAlbum = "kMRMediaRemoteNowPlayingInfoAlbum";
const std::string kLiked = "kNowPlayingInfoInjectedIsLikedKey";
const std::string kSubtype = "kNowPlayingInfoInjectedMediaSubtypeKey";
const std::string kUserInfo = "kNowPlayingInfoInjectedUserInfoKey";
// In the order of StoreData's members: album, artist, track, subscription. The numbering below and
// the cases that pick single keys by index rely on it.
const std::vector<std::string> kStoreKeys = {
    "kMRMediaRemoteNowPlayingInfoAlbumiTunesStoreAdamIdentifier",
    "kMRMediaRemoteNowPlayingInfoArtistiTunesStoreAdamIdentifier",
    "kMRMediaRemoteNowPlayingInfoiTunesStoreIdentifier",
    "kMRMediaRemoteNowPlayingInfoiTunesStoreSubscriptionAdamIdentifier"};

// Every key of the info dictionary, for an ordinary song of 200 seconds.
Value::Dictionary songDictionary() {
    // The times agree: start 500 plus 10 elapsed gives the timestamp 510. With a duration and
    // subtype 1 this is neither live, untimed nor a podcast, so the special rules stay out of the
    // way.
    Value::Dictionary info{
        {kID, "song-1"},
        {kTitle, "Song"},
        {kLive, false},
        {kDuration, 200.0},
        {kElapsed, 10.0},
        {"kMRMediaRemoteNowPlayingInfoArtist", "Artist"},
        {"kMRMediaRemoteNowPlayingInfoRepeatMode", 3},
        {"kMRMediaRemoteNowPlayingInfoShuffleMode", 2},
        {"kMRMediaRemoteNowPlayingInfoPlaybackRate", 1.0},
        {kArt, pngBytes()},
        {kAlbum, "Album"},
        {"kNowPlayingInfoInjectedPlaybackStateKey", 1},
        {kLiked, false},
        {"kNowPlayingInfoInjectedStartTimeKey", 500.0},
        {"kNowPlayingInfoInjectedElapsedTimeTimestampTimeKey", 510.0},
        {"kNowPlayingInfoInjectedMediaTypeKey", 1},
        {kSubtype, 1},
    };
    // Gives the identifiers 1 to 4, all different, so two mixed-up keys would show.
    for (std::size_t i = 0; i < kStoreKeys.size(); ++i) info.set(kStoreKeys[i], static_cast<std::int64_t>(i + 1));
    return info;
}

NowPlayingInfo song() {
    // Goes through update itself, so the starting record is one that real input can produce.
    NowPlayingInfo info = NowPlayingInfo::placeholder();
    info.update(songDictionary());
    return info;
}

// Takes the dictionary by value, so the caller's stays as it was; a key already present is
// replaced.
Value::Dictionary with(Value::Dictionary dictionary, std::initializer_list<std::pair<std::string, Value>> changes) {
    for (const auto& [key, value] : changes) dictionary.set(key, value);
    return dictionary;
}

// Tells a random cache key from a digest: 64 plain hexadecimal digits are not the text of a UUID.
bool isUUIDText(const std::string& text) { return WexBase::UUID::fromString(text).has_value(); }

TEST(NowPlayingInfoUpdate, ASongDictionaryFillsEveryField) {
    const NowPlayingInfo info = song();
    EXPECT_EQ(info.id, "song-1");
    EXPECT_EQ(info.title, "Song");
    EXPECT_EQ(info.artist, "Artist");
    EXPECT_EQ(info.album, "Album");
    // Subtype 1 is music, so "Album" must not become a chapter title.
    EXPECT_FALSE(info.podcastChapterTitle);
    EXPECT_EQ(info.artwork.wrappedValue, pngBytes());
    EXPECT_EQ(info.artworkData, pngBytes());
    // With artwork present the key is the digest of its bytes, replacing the placeholder's key.
    EXPECT_EQ(info.artworkCacheKey, SHA256Hash(pngBytes()));
    EXPECT_EQ(info.storeData, (StoreData{1, 2, 3, 4}));
    EXPECT_EQ(info.mediaType, 1u);
    EXPECT_EQ(info.mediaSubType, 1u);
    // Fields by position: duration, elapsed, a value the dictionary does not set, rate, start,
    // timestamp, state, repeat mode, shuffle mode and commands.
    const PlaybackData expected{200, 10, 0, 1.0f, 500, 510, 1, 3, 2, {}};
    EXPECT_EQ(info.playback, expected);
}

// One step of update: the record before, the dictionary, and the edit that turns the first into
// the expected result.
struct UpdateCase {
    std::string name;
    NowPlayingInfo start;
    Value::Dictionary dictionary;
    std::function<void(NowPlayingInfo&)> expectedChange; // applied to start
    bool changed;
    // Set where a new random cache key is due; its text cannot be known beforehand, so the loop
    // checks its form instead.
    bool newRandomKey = false;
};

TEST(NowPlayingInfoUpdate, TableOfDictionaries) {
    // Variants of the song that differ in one field, so a different outcome can be blamed on that
    // field.
    NowPlayingInfo live = song();
    live.isAlwaysLive = true;
    NowPlayingInfo podcast = song();
    podcast.mediaSubType = 4;
    // Starts like a JPEG, so it lacks the PNG signature that the image field asks for.
    const WexBase::Data jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};

    // A key left out keeps the old value, which is why most dictionaries hold little beyond the
    // identifier. Without it update would throw. A value of the wrong type is treated like a
    // missing key: text "200" is no duration and -1 no subtype. Store identifiers are taken as a
    // set of four, so one unusable value leaves all of them as they were.
    std::vector<UpdateCase> cases = {
        {"the same dictionary again", song(), songDictionary(), [](NowPlayingInfo&) {}, false},
        {"only a new item's identifier", song(), {{kID, "other"}},
         [](NowPlayingInfo& r) {
             // Nothing of the old song may leak into another item: all fields return to the
             // placeholder before the new identifier is set.
             r = NowPlayingInfo::placeholder();
             r.id = "other";
         },
         true, true},
        {"a live item's new title is a new piece", live, {{kID, "song-1"}, {kTitle, "Next"}},
         [](NowPlayingInfo& r) {
             // A live stream keeps its identifier from piece to piece, so the title marks the
             // change. The old artwork no longer fits and is dropped, and a new key keeps cached
             // images from being reused.
             r.title = "Next";
             r.artwork = {};
             r.artworkData.reset();
         },
         true, true},
        {"an item without timing takes a new title as a new piece", song(),
         {{kID, "song-1"}, {kTitle, "Next"}, {kDuration, 0.0}, {kElapsed, 0.0}},
         [](NowPlayingInfo& r) {
             // Duration and elapsed time both 0 count as no timing, and then a changed title is
             // handled as it is for a live item.
             r.title = "Next";
             r.artwork = {};
             r.artworkData.reset();
             r.playback.duration = 0;
             r.playback.elapsedTime = 0;
         },
         true, true},
        {"a timed item keeps its artwork under a new title", song(), {{kID, "song-1"}, {kTitle, "Next"}},
         [](NowPlayingInfo& r) { r.title = "Next"; }, true},
        {"values of the wrong type count as absent", song(),
         {{kID, "song-1"}, {kTitle, 5}, {kDuration, "200"}, {kLiked, "yes"}, {kArt, "bytes"}, {kAlbum, false},
          {kSubtype, -1}, {kStoreKeys[0], "9"}, {kStoreKeys[1], 9}, {kStoreKeys[2], 9}, {kStoreKeys[3], 9}},
         [](NowPlayingInfo&) {}, false},
        {"three of four store identifiers", song(),
         {{kID, "song-1"}, {kStoreKeys[0], 9}, {kStoreKeys[1], 9}, {kStoreKeys[2], 9}}, [](NowPlayingInfo&) {}, false},
        {"four new store identifiers", song(),
         {{kID, "song-1"}, {kStoreKeys[0], 9}, {kStoreKeys[1], 8}, {kStoreKeys[2], 7}, {kStoreKeys[3], 6}},
         [](NowPlayingInfo& r) { r.storeData = StoreData{9, 8, 7, 6}; }, true},
        {"artwork that is no PNG keeps the image", song(), {{kID, "song-1"}, {kArt, jpeg}},
         [&](NowPlayingInfo& r) {
             // Raw data and key follow the new bytes, but the decoded image stays, as these bytes
             // are not a PNG.
             r.artworkData = jpeg;
             r.artworkCacheKey = SHA256Hash(jpeg);
         },
         true},
        {"new PNG artwork", song(), {{kID, "song-1"}, {kArt, pngBytes(20, 9)}},
         [](NowPlayingInfo& r) {
             // With a PNG all three artwork fields move together.
             r.artwork.wrappedValue = pngBytes(20, 9);
             r.artworkData = pngBytes(20, 9);
             r.artworkCacheKey = SHA256Hash(pngBytes(20, 9));
         },
         true},
        {"empty artwork clears nothing", song(), {{kID, "song-1"}, {kArt, WexBase::Data{}}}, [](NowPlayingInfo&) {}, false},
        {"liked", song(), {{kID, "song-1"}, {kLiked, true}}, [](NowPlayingInfo& r) { r.isLiked = true; }, true},
        {"a live flag", song(), {{kID, "song-1"}, {kLive, true}}, [](NowPlayingInfo& r) { r.isAlwaysLive = true; }, true},
        {"a podcast's album is its chapter, untrimmed", podcast, {{kID, "song-1"}, {kAlbum, " Chapter 2 "}},
         [](NowPlayingInfo& r) {
             // Subtype 4 marks a podcast, whose album is kept as the chapter title with its
             // blanks. Blanks are looked at just to decide whether there is a chapter: the next
             // case, all whitespace, sets the album but no chapter.
             r.album = " Chapter 2 ";
             r.podcastChapterTitle = " Chapter 2 ";
         },
         true},
        {"a podcast album of blanks is no chapter", podcast, {{kID, "song-1"}, {kAlbum, " \n\t"}},
         [](NowPlayingInfo& r) { r.album = " \n\t"; }, true},
        {"a song's album is no chapter", song(), {{kID, "song-1"}, {kAlbum, "Chapter"}},
         [](NowPlayingInfo& r) { r.album = "Chapter"; }, true},
        {"subtype 0 at 600 seconds is a podcast", song(),
         {{kID, "song-1"}, {kSubtype, 0}, {kDuration, 600.0}, {kAlbum, "Ch"}},
         [](NowPlayingInfo& r) {
             // Subtype 0 leaves the kind open and the length decides: 600 seconds is already a
             // podcast, and the 599.9 of the next case is not.
             r.mediaSubType = 0;
             r.playback.duration = 600;
             r.album = "Ch";
             r.podcastChapterTitle = "Ch";
         },
         true},
        {"subtype 0 at 599.9 seconds is music", song(),
         {{kID, "song-1"}, {kSubtype, 0}, {kDuration, 599.9}, {kAlbum, "Ch"}},
         [](NowPlayingInfo& r) {
             r.mediaSubType = 0;
             r.playback.duration = 599.9;
             r.album = "Ch";
         },
         true},
        {"podcast addresses in the user info", song(),
         {{kID, "song-1"}, {kUserInfo, Value::Dictionary{{"podEpStrURL", "https://e/1.mp3"}, {"podURL", "https://e/f"}}}},
         [](NowPlayingInfo& r) { r.details = DetailedInfo{DetailedInfo::Podcast{"https://e/1.mp3", "https://e/f"}}; },
         true},
        {"user info without a feed address keeps the details", song(),
         {{kID, "song-1"}, {kUserInfo, Value::Dictionary{{"podEpStrURL", "https://e/1.mp3"}, {"podURL", 3}}}},
         [](NowPlayingInfo&) {}, false},
        {"an audio address that is no URL", song(),
         {{kID, "song-1"}, {kUserInfo, Value::Dictionary{{"podEpStrURL", "not a url"}, {"podURL", "https://e/f"}}}},
         [](NowPlayingInfo&) {}, false},
    };

    for (auto& c : cases) {
        // Each case works on a copy, since c.start is needed again to build the expectation.
        NowPlayingInfo record = c.start;
        const bool changed = record.update(c.dictionary);
        NowPlayingInfo expected = c.start;
        c.expectedChange(expected);
        if (c.newRandomKey) {
            EXPECT_TRUE(isUUIDText(record.artworkCacheKey)) << c.name << ": " << record.artworkCacheKey;
            // Being a UUID is not enough: the starting key must really have been replaced.
            EXPECT_NE(record.artworkCacheKey, c.start.artworkCacheKey) << c.name;
            // Copied over once checked, so that the full comparison below can still cover the
            // remaining fields.
            expected.artworkCacheKey = record.artworkCacheKey;
        }
        // The flag and the record are checked apart: update could store a value correctly and
        // still report no change, and listeners would miss it.
        EXPECT_EQ(changed, c.changed) << c.name;
        EXPECT_EQ(record, expected) << c.name;
        // The same dictionary once more changes nothing.
        EXPECT_FALSE(record.update(c.dictionary)) << c.name;
    }
}

TEST(NowPlayingInfoUpdate, NewItemStartsFromThePlaceholder) {
    NowPlayingInfo record = song();
    // The identifier is all that arrives, so the remaining fields show what a new item starts
    // with.
    ASSERT_TRUE(record.update(Value::Dictionary{{kID, "fresh"}}));
    EXPECT_EQ(record.title, NowPlayingInfo::placeholderID);
    // The two questions differ: single fields still hold placeholder values, but with an
    // identifier of its own the record is no longer the placeholder.
    EXPECT_TRUE(record.hasPlaceholderValueForAnyProperty());
    EXPECT_FALSE(record.isPlaceholder());
    EXPECT_EQ(record.playback.state, kMRPlaybackStatePaused);
}

TEST(NowPlayingInfoUpdate, NaNCountsAsAChangeEveryTime) {
    // A NaN differs from everything, itself included, so a
    // player sending one makes every update a change (the media-remote layer
    // reads non-finite numbers from players as absent).
    NowPlayingInfo record = song();
    // Replaces the duration alone; the other values repeat what the record already holds, so the
    // reported change comes from the NaN.
    const auto nan = with(songDictionary(), {{kDuration, std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_TRUE(record.update(nan));
    EXPECT_TRUE(std::isnan(record.playback.duration));
    // Other dictionaries report no change the second time; here the stored NaN is unequal to the
    // incoming one again.
    EXPECT_TRUE(record.update(nan));
}

// An exception must not leave half an update behind, so each case compares the whole record with
// an untouched song.
TEST(NowPlayingInfoUpdate, FailuresLeaveTheRecordUnchanged) {
    struct Case {
        Value dictionary;
        std::string text;
    };
    // The cases are a value that is no dictionary, then three dictionaries whose identifier is
    // absent, a number instead of text, or absent beside a valid title. The title must not be
    // applied before the identifier is found wanting.
    const std::vector<Case> cases = {
        {Value(Value::Array{1, 2}), "Dictionary didn't match expected type"},
        {Value(Value::Dictionary{}), "Failed to parse kMRMediaRemoteNowPlayingInfoContentItemIdentifier"},
        {Value(Value::Dictionary{{kID, 12}}), "Failed to parse kMRMediaRemoteNowPlayingInfoContentItemIdentifier"},
        {Value(Value::Dictionary{{kTitle, "t"}}), "Failed to parse kMRMediaRemoteNowPlayingInfoContentItemIdentifier"},
    };
    for (const auto& c : cases) {
        NowPlayingInfo record = song();
        try {
            record.update(c.dictionary);
            // Reached when update did not throw, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << c.dictionary.description();
        } catch (const NowPlayingInfo::ParsingError& error) {
            EXPECT_EQ(error.errorDescription(), c.text);
        }
        EXPECT_EQ(record, song());
    }
}

TEST(NowPlayingInfoUpdate, ArtworkKeyIsTheHexDigestOfTheBytes) {
    // SHA-256 of "abc" (FIPS 180-2, appendix B.1).
    EXPECT_EQ(SHA256Hash(WexBase::Data{'a', 'b', 'c'}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two different histories, a new item from the placeholder and a known song with older
    // artwork, receive the same bytes. The key must depend on the bytes alone, so that both find
    // one cached image.
    NowPlayingInfo a = NowPlayingInfo::placeholder();
    NowPlayingInfo b = song();
    a.update(Value::Dictionary{{kID, "x"}, {kArt, pngBytes(40)}});
    b.update(Value::Dictionary{{kID, "song-1"}, {kArt, pngBytes(40)}});
    EXPECT_EQ(a.artworkCacheKey, b.artworkCacheKey);
    // 32 digest bytes at two digits each; the next check admits lower case only.
    EXPECT_EQ(a.artworkCacheKey.size(), 64u);
    EXPECT_EQ(a.artworkCacheKey.find_first_not_of("0123456789abcdef"), std::string::npos);
}

} // namespace
