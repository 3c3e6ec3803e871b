#pragma once

// The user's music library service as the media launcher asks it: the
// permission, the recently played items, their artwork addresses and track
// lists. Linux has no such service: UnavailableMusicLibrary stands in and
// reports the permission as restricted, so the launcher keeps its cached
// list. Another source implements this interface.

#include <optional>
#include <string>
#include <vector>

namespace WexNowPlaying {

enum class MusicAuthorizationStatus { notDetermined, denied, restricted, authorized };

// One recently played item of the library.
struct RecentlyPlayedMusicItem {
    enum class Kind { album, playlist, station, other };
    Kind kind = Kind::other;
    std::string id;
    // The album's title, or the playlist's or station's name.
    std::string title;
    bool hasArtwork = false;
    friend bool operator==(const RecentlyPlayedMusicItem&, const RecentlyPlayedMusicItem&) = default;
};

class MusicLibrary {
public:
    virtual ~MusicLibrary() = default;

    virtual MusicAuthorizationStatus currentStatus() const = 0;
    // Asks the user and waits for the answer.
    virtual MusicAuthorizationStatus requestAuthorization() = 0;
    // At most `limit` items, in the service's order; throws
    // WexFoundation::Error when the request fails.
    virtual std::vector<RecentlyPlayedMusicItem> recentlyPlayedItems(int limit) = 0;
    // The address of the item's artwork at that size; none when there is none.
    virtual std::optional<std::string> artworkURL(const RecentlyPlayedMusicItem& item, int width, int height) = 0;
    // The album's or playlist's tracks fetched again, in their order (empty
    // when it has none); none when the fetch fails.
    virtual std::optional<std::vector<std::string>> trackIdentifiers(const RecentlyPlayedMusicItem& item) = 0;
};

// No library: restricted, requests answer restricted, loads fail.
class UnavailableMusicLibrary final : public MusicLibrary {
public:
    MusicAuthorizationStatus currentStatus() const override { return MusicAuthorizationStatus::restricted; }
    MusicAuthorizationStatus requestAuthorization() override { return MusicAuthorizationStatus::restricted; }
    std::vector<RecentlyPlayedMusicItem> recentlyPlayedItems(int limit) override;
    std::optional<std::string> artworkURL(const RecentlyPlayedMusicItem&, int, int) override { return std::nullopt; }
    std::optional<std::vector<std::string>> trackIdentifiers(const RecentlyPlayedMusicItem&) override {
        return std::nullopt;
    }
};

} // namespace WexNowPlaying
