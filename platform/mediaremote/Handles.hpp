#pragma once

// The opaque handles of the media-remote layer: origins, now-playing clients,
// player paths, paired devices, command infos, playback-queue requests,
// playback queues, content items and system playback queues. Each is an
// immutable record held by a shared pointer (none is a null pointer); callers
// read them only through MediaRemote's functions, backends fill them in.
//
// Identity: two handles name the same thing when their `key` fields are
// equal (MROriginEqualToOrigin, MRNowPlayingClientEqualToClient,
// MRNowPlayingPlayerPathEqualToPlayerPath); everything else is a snapshot of
// what the backend knew when it made the handle.

#include "WexBase/Data.hpp"
#include "WexBase/Value.hpp"

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::mediaremote {

struct MROrigin {
    std::int32_t uniqueIdentifier = 0;
    std::string displayName{};
    bool isLocal = false;
};
using MROriginRef = std::shared_ptr<const MROrigin>;

struct MRNowPlayingClient {
    // What tells clients apart (a bus owner's unique name, a test's text).
    std::string key{};
    std::optional<std::string> bundleIdentifier{};
    std::optional<std::string> parentAppBundleIdentifier{};
    std::optional<std::string> displayName{};
    std::int32_t processIdentifier = 0;
    // 1 always, 2 background, 3 never; 0 none given.
    std::int32_t nowPlayingVisibility = 1;
    // Red, green, blue, alpha; negative components mean none.
    std::array<float, 4> tintColor{-1, -1, -1, -1};
};
using MRNowPlayingClientRef = std::shared_ptr<const MRNowPlayingClient>;

struct MRPlayerPath {
    MROriginRef origin{};
    MRNowPlayingClientRef client{}; // may be null
    std::optional<std::string> player{};
};
using MRPlayerPathRef = std::shared_ptr<const MRPlayerPath>;

struct MRPairedDevice {
    std::string identifier{};
    std::optional<std::string> groupUID{};
    std::optional<std::string> tightSyncUID{};
    std::string name{};
    std::optional<std::string> groupName{};
    std::optional<std::string> localizedModelName{};
    std::int64_t deviceClass = 0;
    // Further values by key ("modelID").
    WexBase::Value::Dictionary values{};
};
using MRPairedDeviceRef = std::shared_ptr<const MRPairedDevice>;

struct MRCommandInfo {
    std::uint32_t command = 0;
    bool enabled = true;
    friend bool operator==(const MRCommandInfo&, const MRCommandInfo&) = default;
};
using MRCommandInfoRef = std::shared_ptr<const MRCommandInfo>;

struct MRPlaybackQueueRequest {
    bool includeSections = false;
    bool includeLyrics = false;
    std::optional<std::pair<double, double>> includeArtwork{}; // width, height
    bool includeInfo = false;
    bool includeMetadata = false;
    bool includeLanguageOptions = false;
};
using MRPlaybackQueueRequestRef = std::shared_ptr<MRPlaybackQueueRequest>;

struct MRContentItem {
    std::string identifier{};
    bool isLoading = false;
    std::optional<WexBase::Value::Dictionary> nowPlayingInfo{};
    std::optional<WexBase::Value::Dictionary> userInfo{};
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubType = 0;
    double startTime = 0;
    double elapsedTimeTimestamp = 0;
    bool isLiked = false;
};
using MRContentItemRef = std::shared_ptr<const MRContentItem>;

struct MRPlaybackQueue {
    // Offset 0 is the current item; negative offsets the items before it.
    std::int64_t currentIndex = 0;
    std::vector<MRContentItemRef> items{};
};
using MRPlaybackQueueRef = std::shared_ptr<const MRPlaybackQueue>;

struct MRSystemAppPlaybackQueue {
    std::int64_t kind = 0;
    bool replaceIntent = false;
    bool requestingImmediatePlayback = false;
    std::vector<std::string> tracklistStoreIDs{};
    std::vector<std::string> genericTrackIdentifiers{};
    std::int64_t radioStationIDType = 0;
    std::optional<std::string> radioStationStringIdentifier{};
};
using MRSystemAppPlaybackQueueRef = std::shared_ptr<MRSystemAppPlaybackQueue>;

// The user info of a notification: handles and numbers by key (the
// k...UserInfoKey names of MediaRemoteNames.hpp). It travels in a
// platform::dispatch::Notification's `object` as a SharedUserInfo: the
// notifications of one change share one.
using UserInfoValue = std::variant<MROriginRef, MRNowPlayingClientRef, MRPlayerPathRef, MRContentItemRef, std::int64_t>;
// Looked up by the names' views without making a string.
using UserInfo = std::map<std::string, UserInfoValue, std::less<>>;
using SharedUserInfo = std::shared_ptr<const UserInfo>;

// The user info a notification's `object` carries; null when it has none.
inline const UserInfo* userInfoOf(const std::any& object) {
    const auto* shared = std::any_cast<SharedUserInfo>(&object);
    return shared ? shared->get() : nullptr;
}

} // namespace platform::mediaremote
