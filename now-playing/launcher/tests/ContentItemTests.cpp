/*
 * Pins down the stored form of content items and launcher state, and the conversion of library
 * items into content items. Values are encoded, damaged in one place and read back, to separate
 * the faults a read tolerates from those that make it throw. An unusable artwork image costs an
 * item just its image, while a broken app record makes the read of the whole state fail. Further
 * tests cover artwork cache keys, playback requests and the mapping of permission statuses.
 */
#include "now-playing/launcher/MusicLibrary.hpp"
#include "now-playing/launcher/NowPlayingContentItem.hpp"
#include "now-playing/launcher/NowPlayingLauncherState.hpp"

#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

#include <gtest/gtest.h>

#include <map>

namespace WexNowPlaying {
namespace {

using Kind = NowPlayingContentItem::Kind;
using WexBase::Value;

// Twelve bytes are no complete picture, yet they survive the round trip below, so reading an item
// does not depend on the image being decodable.
const WexBase::Data kPNG = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};

NowPlayingContentItem album() {
    return {.kind = Kind::album, .id = "a1", .title = "Album", .artworkURL = "https://art.example/a1/300x300.jpg",
            .trackIdentifiers = {"t1", "t2"}, .artworkImage = {kPNG}};
}

// Returns a copy, since the encoded value is a temporary that ends with the statement. The result
// is dereferenced unchecked, so an item must encode as a dictionary.
Value::Dictionary encoded(const NowPlayingContentItem& item) {
    return *WexFoundation::Coding::toValue(item).dictionaryValue();
}

TEST(NowPlayingContentItem, KeyedFormRoundTripsAndReadsItsEdgeCases) {
    auto noURL = album();
    noURL.artworkURL.reset();
    // A missing URL leaves its key out altogether instead of storing a null.
    EXPECT_FALSE(encoded(noURL).contains("artworkURL"));

    auto badImage = album();
    badImage.artworkImage = {WexBase::Data{1, 2, 3}};
    auto badImageRead = album();
    badImageRead.artworkImage = {};

    // Encodes a fresh album for each call, so a case differs from a good item by exactly the
    // change it names.
    auto edit = [](std::function<void(Value::Dictionary&)> change) {
        auto dictionary = encoded(album());
        change(dictionary);
        return Value(dictionary);
    };
    auto withoutImage = album();
    withoutImage.artworkImage = {};

    // The key of the image must be present, but its value may be unusable: removing artworkImage
    // makes the read throw, while null or garbage under it reads as no image. A missing kind or
    // track list, or the unknown kind 4, also throws.
    const struct {
        const char* name;
        Value stored;
        std::optional<NowPlayingContentItem> expected; // none: the read fails
    } cases[] = {
        {"album", WexFoundation::Coding::toValue(album()), album()},
        {"no artwork URL", WexFoundation::Coding::toValue(noURL), noURL},
        {"image that is no PNG reads as none", WexFoundation::Coding::toValue(badImage), badImageRead},
        {"kind 4", edit([](auto& d) { d.set("kind", Value(std::int64_t{4})); }), std::nullopt},
        {"no kind", edit([](auto& d) { d.remove("kind"); }), std::nullopt},
        {"no artworkImage key", edit([](auto& d) { d.remove("artworkImage"); }), std::nullopt},
        {"no trackIdentifiers", edit([](auto& d) { d.remove("trackIdentifiers"); }), std::nullopt},
        {"garbage artworkImage", edit([](auto& d) { d.set("artworkImage", Value("garbage")); }), withoutImage},
        {"null artworkImage", edit([](auto& d) { d.set("artworkImage", Value()); }), withoutImage},
        {"unknown keys ignored", edit([](auto& d) { d.set("extra", Value(true)); }), album()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            const auto read = WexFoundation::Coding::fromValue<NowPlayingContentItem>(c.stored);
            EXPECT_EQ(read, *c.expected);
            // Equal items must hash alike, or lookups in unordered containers would miss them.
            EXPECT_EQ(std::hash<NowPlayingContentItem>{}(read), std::hash<NowPlayingContentItem>{}(*c.expected));
        } else {
            EXPECT_THROW(WexFoundation::Coding::fromValue<NowPlayingContentItem>(c.stored),
                         WexFoundation::Coding::DecodingError);
        }
    }
    // Shows that equality takes the image into account; otherwise the image cases above would pass
    // whatever the read returned.
    EXPECT_NE(badImage, badImageRead);
}

TEST(NowPlayingContentItem, CacheKeysAndPlaybackRequests) {
    auto item = album();
    item.artworkURL.reset();
    // SHA-256 of "-".
    EXPECT_EQ(item.artworkCacheKey(), "3973e022e93220f9212c18d0d0c543ae7c309e46640da93a4a0314de999f5112");
    // A SHA-256 digest has 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(album().artworkCacheKey().size(), 64U);
    EXPECT_NE(album().artworkCacheKey(), item.artworkCacheKey());

    using Tracks = std::optional<std::vector<std::string>>;
    // A song plays its own identifier and ignores its track list, so "s1" comes out and not
    // "ignored". Albums and playlists hand over their tracks, and an empty list stays a list
    // rather than becoming no value. A station fills in the station identifier alone.
    const struct {
        Kind kind;
        std::vector<std::string> tracks;
        Tracks expectedTracks;
        std::optional<std::string> expectedStation;
    } cases[] = {
        {Kind::song, {"ignored"}, Tracks({"s1"}), std::nullopt},
        {Kind::album, {}, Tracks(std::vector<std::string>{}), std::nullopt},
        {Kind::playlist, {"t1", "t2"}, Tracks({"t1", "t2"}), std::nullopt},
        {Kind::station, {"ignored"}, std::nullopt, "s1"},
    };
    for (const auto& c : cases) {
        const NowPlayingContentItem content{.kind = c.kind, .id = "s1", .title = "T", .trackIdentifiers = c.tracks};
        const auto request = content.systemPlaybackQueueRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->trackIdentifiers, c.expectedTracks);
        EXPECT_EQ(request->stationIdentifier, c.expectedStation);
    }
}

// A library that answers from tables.
struct TableLibrary final : MusicLibrary {
    // An identifier that is absent here counts as a failed fetch; one with an empty list is a
    // successful fetch without tracks.
    std::map<std::string, std::vector<std::string>> tracks;
    MusicAuthorizationStatus currentStatus() const override { return MusicAuthorizationStatus::authorized; }
    MusicAuthorizationStatus requestAuthorization() override { return MusicAuthorizationStatus::authorized; }
    std::vector<RecentlyPlayedMusicItem> recentlyPlayedItems(int) override { return {}; }
    // Puts the requested size into the URL, so the conversion test can see that 300 by 300 was
    // asked for.
    std::optional<std::string> artworkURL(const RecentlyPlayedMusicItem& item, int width, int height) override {
        return "https://art.example/" + item.id + "/" + std::to_string(width) + "x" + std::to_string(height);
    }
    std::optional<std::vector<std::string>> trackIdentifiers(const RecentlyPlayedMusicItem& item) override {
        const auto found = tracks.find(item.id);
        if (found == tracks.end()) return std::nullopt;
        return found->second;
    }
};

TEST(NowPlayingContentItem, RecentlyPlayedItemsConvertWithTheirTracks) {
    using Source = RecentlyPlayedMusicItem::Kind;
    TableLibrary library;
    // There is no entry for "s1", yet the station converts below, so stations do not depend on a
    // track fetch.
    library.tracks = {{"a1", {"t1", "t2"}}, {"p1", {}}};
    const auto convert = [&](Source kind, std::string id, bool artwork) {
        return NowPlayingContentItem::make({.kind = kind, .id = std::move(id), .title = "Title", .hasArtwork = artwork},
                                           library);
    };
    EXPECT_EQ(convert(Source::album, "a1", true),
              (NowPlayingContentItem{.kind = Kind::album, .id = "a1", .title = "Title",
                                     .artworkURL = "https://art.example/a1/300x300", .trackIdentifiers = {"t1", "t2"}}));
    // An empty track list is no failure. The library would have offered a URL, but the item has no
    // artwork, so none is set.
    EXPECT_EQ(convert(Source::playlist, "p1", false),
              (NowPlayingContentItem{.kind = Kind::playlist, .id = "p1", .title = "Title"}));
    EXPECT_EQ(convert(Source::station, "s1", false),
              (NowPlayingContentItem{.kind = Kind::station, .id = "s1", .title = "Title"}));
    // A failed track fetch, and another kind of item, give nothing.
    EXPECT_FALSE(convert(Source::album, "unfetchable", true));
    // "a1" has tracks in the table, so it is the kind that rules this item out and not a failed
    // fetch.
    EXPECT_FALSE(convert(Source::other, "a1", true));
}

TEST(NowPlayingLauncherState, KeyedFormRoundTripsAndFailsWhole) {
    const NowPlayingLauncherState state{
        .knownApps = {NowPlayingAppRecord::make("org.ex.A", "A \"quoted\"", "/usr/share/applications/a b%.desktop",
                                                WexBase::Date{1000.5})},
        .suggestedApps = {},
        .recentlyPlayedContent = {album()},
        .musicAuthorization = NowPlayingLauncherState::DovezMusicAuthorization::denied,
        .isLoadingApps = true};
    const auto stored = WexFoundation::Coding::toValue(state);
    EXPECT_EQ(WexFoundation::Coding::fromPropertyList<NowPlayingLauncherState>(
                  WexFoundation::Coding::toPropertyList(state, WexBase::PropertyListFormat::binary)),
              state);
    // The path is stored as a file URL with percent escapes: the space becomes %20 and the percent
    // sign itself %25. Left unescaped, a percent sign could be read back as the start of an
    // escape.
    EXPECT_EQ(*stored.dictionaryValue()->find("knownApps")->arrayValue()->at(0).dictionaryValue()->find("url"),
              Value("file:///usr/share/applications/a%20b%25.desktop"));
    // The description is plain text for people: quotes inside the name are not escaped, and the
    // path appears as it is, not as a URL.
    EXPECT_EQ(state.knownApps[0].description(),
              "NowPlayingAppRecord(org.ex.A, \"A \"quoted\"\", /usr/share/applications/a b%.desktop)");

    // Works on a copy of the good encoding, so the damage done for one case does not carry over to
    // the next.
    const auto without = [&](std::function<void(Value::Dictionary&)> change) {
        auto dictionary = *stored.dictionaryValue();
        change(dictionary);
        return Value(dictionary);
    };
    // Each value has a single fault: a missing flag, an unknown permission number, an app without
    // its date, or an app whose URL is a relative path. Any one of them makes the whole read
    // throw, with no partial state returned.
    for (const auto& broken : {
             without([](auto& d) { d.remove("isLoadingApps"); }),
             without([](auto& d) { d.set("musicAuthorization", Value(std::int64_t{3})); }),
             without([](auto& d) {
                 // This is a copy of the array, so the changed list has to be set back into the
                 // dictionary to take effect.
                 auto apps = *d.find("knownApps")->arrayValue();
                 apps[0].dictionaryValue()->remove("lastUsedDate");
                 d.set("knownApps", Value(apps));
             }),
             without([](auto& d) {
                 auto apps = *d.find("knownApps")->arrayValue();
                 apps[0].dictionaryValue()->set("url", Value("relative/path.desktop"));
                 d.set("knownApps", Value(apps));
             }),
         }) {
        EXPECT_THROW(WexFoundation::Coding::fromValue<NowPlayingLauncherState>(broken),
                     WexFoundation::Coding::DecodingError);
    }
    using Authorization = NowPlayingLauncherState::DovezMusicAuthorization;
    // Four library statuses map to three published ones, because restricted and denied both become
    // denied.
    const std::pair<MusicAuthorizationStatus, Authorization> mapping[] = {
        {MusicAuthorizationStatus::notDetermined, Authorization::notDetermined},
        {MusicAuthorizationStatus::denied, Authorization::denied},
        {MusicAuthorizationStatus::restricted, Authorization::denied},
        {MusicAuthorizationStatus::authorized, Authorization::authorized}};
    for (const auto& [status, authorization] : mapping)
        EXPECT_EQ(NowPlayingLauncherState::authorization(status), authorization);
}

} // namespace
} // namespace WexNowPlaying
