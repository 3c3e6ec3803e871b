/*
 * Holds the strings and numbers by which the media-remote layer and its callers recognise each
 * other's notifications, dictionary entries, commands and functions. The two sides match them by
 * value, so changing a string here changes what is looked up, not just what it is called.
 * MprisMapping.cpp reads the option keys out of command dictionaries, writes the info keys into
 * now-playing dictionaries and returns the playback states. The two smaller function lists repeat
 * names from kMediaRemoteFunctions, so a rename has to reach both places. Array sizes are written
 * by hand: one name too many fails to compile, while one too few leaves an empty name at the end.
 */
#pragma once

// The names of the media-remote layer: its notifications, the keys of their
// user info, the option keys of commands, the keys of a content item's
// now-playing info and the names of its functions, grouped as callers test
// them (hasFunction).

#include <array>
#include <cstdint>
#include <string_view>

namespace platform::mediaremote {

// Notifications, posted on the layer's notification centre.
inline constexpr std::string_view kMRMediaRemoteAvailableOriginsDidChangeNotification =
    "kMRMediaRemoteAvailableOriginsDidChangeNotification";
// Each notification's value spells out its own constant's name. The compiler doesn't check that
// the two agree, so a new entry has to be copied with care.
inline constexpr std::string_view kMRMediaRemoteActiveOriginDidChangeNotification =
    "kMRMediaRemoteActiveOriginDidChangeNotification";
inline constexpr std::string_view kMRMediaRemoteOriginNowPlayingApplicationPlaybackStateDidChangeNotification =
    "kMRMediaRemoteOriginNowPlayingApplicationPlaybackStateDidChangeNotification";
inline constexpr std::string_view kMRMediaRemoteNowPlayingApplicationDidChangeNotification =
    "kMRMediaRemoteNowPlayingApplicationDidChangeNotification";
// Differs from the constant above only by the word Origin. The strings are unequal, so code
// matching one doesn't match the other.
inline constexpr std::string_view kMRMediaRemoteOriginNowPlayingApplicationDidChangeNotification =
    "kMRMediaRemoteOriginNowPlayingApplicationDidChangeNotification";
inline constexpr std::string_view kMRMediaRemoteOriginNowPlayingInfoDidChangeNotification =
    "kMRMediaRemoteOriginNowPlayingInfoDidChangeNotification";
// Lacks the MediaRemote part that the other notification names carry, so a test on the common
// prefix would miss it.
inline constexpr std::string_view kMRDeviceInfoDidChangeNotification = "kMRDeviceInfoDidChangeNotification";
inline constexpr std::string_view kMRMediaRemotePlayerSupportedCommandsDidChangeNotification =
    "kMRMediaRemotePlayerSupportedCommandsDidChangeNotification";
inline constexpr std::string_view kMRMediaRemoteApplicationDisplayNameDidChangeNotification =
    "kMRMediaRemoteApplicationDisplayNameDidChangeNotification";
// A separate name from the Origin form further up, which otherwise reads the same.
inline constexpr std::string_view kMRMediaRemotePlayerNowPlayingInfoDidChangeNotification =
    "kMRMediaRemotePlayerNowPlayingInfoDidChangeNotification";

// User-info keys.
inline constexpr std::string_view kMRMediaRemoteOriginUserInfoKey = "kMRMediaRemoteOriginUserInfoKey";
inline constexpr std::string_view kMRNowPlayingClientUserInfoKey = "kMRNowPlayingClientUserInfoKey";
inline constexpr std::string_view kMRMediaRemotePlaybackStateUserInfoKey = "kMRMediaRemotePlaybackStateUserInfoKey";
inline constexpr std::string_view kMROriginActiveNowPlayingPlayerPathUserInfoKey =
    "kMROriginActiveNowPlayingPlayerPathUserInfoKey";
// Not interchangeable with the OriginActive key above: a value stored under one isn't found under
// the other.
inline constexpr std::string_view kMRNowPlayingPlayerPathUserInfoKey = "kMRNowPlayingPlayerPathUserInfoKey";
// The player's item as the change left it (its info without artwork), on
// changes that kept the track; with it the player's playback state.
inline constexpr std::string_view kMRNowPlayingContentItemUserInfoKey = "kMRNowPlayingContentItemUserInfoKey";

// Command option keys.
inline constexpr std::string_view kMRMediaRemoteOptionSkipInterval = "kMRMediaRemoteOptionSkipInterval";
// Required by command 19, which fails with invalidOptions without it. The number is clamped to the
// player's range: 3.0 becomes 2.0 when the maximum is 2.0.
inline constexpr std::string_view kMRMediaRemoteOptionPlaybackRate = "kMRMediaRemoteOptionPlaybackRate";
// In seconds, required by command 24. 90.5 becomes 90,500,000 microseconds; a negative position
// becomes 0, and one past a known track length becomes that length.
inline constexpr std::string_view kMRMediaRemoteOptionPlaybackPosition = "kMRMediaRemoteOptionPlaybackPosition";
// For command 25: 1 is no repeat, 2 repeats the track, 3 repeats the playlist. Other numbers, or
// none, give invalidOptions.
inline constexpr std::string_view kMRMediaRemoteOptionRepeatMode = "kMRMediaRemoteOptionRepeatMode";
// For command 26: 1 turns shuffle off, 2 and 3 both turn it on, and anything else gives
// invalidOptions.
inline constexpr std::string_view kMRMediaRemoteOptionShuffleMode = "kMRMediaRemoteOptionShuffleMode";

// Keys of a content item's now-playing info.
inline constexpr std::string_view kMRMediaRemoteNowPlayingInfoContentItemIdentifier =
    "kMRMediaRemoteNowPlayingInfoContentItemIdentifier";
// A non-negative integer hashed from the content item identifier, so the two change together.
inline constexpr std::string_view kMRMediaRemoteNowPlayingInfoUniqueIdentifier =
    "kMRMediaRemoteNowPlayingInfoUniqueIdentifier";
// Left out when the player gives no title, rather than set to an empty string; readers must expect
// the key to be missing.
inline constexpr std::string_view kMRMediaRemoteNowPlayingInfoTitle = "kMRMediaRemoteNowPlayingInfoTitle";
// One string even for several artists, joined as "A, B". Missing when the list is empty.
inline constexpr std::string_view kMRMediaRemoteNowPlayingInfoArtist = "kMRMediaRemoteNowPlayingInfoArtist";
inline constexpr std::string_view kMRMediaRemoteNowPlayingInfoAlbum = "kMRMediaRemoteNowPlayingInfoAlbum";
// In seconds as a double, so 215,500,000 microseconds reads as 215.5. Missing when the track's
// length isn't known.
inline constexpr std::string_view kMRMediaRemoteNowPlayingInfoDuration = "kMRMediaRemoteNowPlayingInfoDuration";
// In seconds, taken at the player's position anchor and not at the moment the info is built. While
// the track plays, a reader has to add the time passed since the anchor. A negative anchor reads
// as 0.
inline constexpr std::string_view kMRMediaRemoteNowPlayingInfoElapsedTime = "kMRMediaRemoteNowPlayingInfoElapsedTime";
// Set only while the player is playing and has given a rate. A missing key can therefore mean
// paused, stopped or simply no rate.
inline constexpr std::string_view kMRMediaRemoteNowPlayingInfoPlaybackRate =
    "kMRMediaRemoteNowPlayingInfoPlaybackRate";
// Uses the numbers of the repeat option. A loop status other than "Track" or "Playlist" reads as
// 1; without a loop status the key is missing.
inline constexpr std::string_view kMRMediaRemoteNowPlayingInfoRepeatMode = "kMRMediaRemoteNowPlayingInfoRepeatMode";
// Reads 1 for off and 3 for on, never 2, so a shuffle command sent with 2 comes back as 3.
inline constexpr std::string_view kMRMediaRemoteNowPlayingInfoShuffleMode = "kMRMediaRemoteNowPlayingInfoShuffleMode";
// Not filled by nowPlayingInfo() in MprisMapping.cpp, whose result carries no artwork.
inline constexpr std::string_view kMRMediaRemoteNowPlayingInfoArtworkData = "kMRMediaRemoteNowPlayingInfoArtworkData";

// The key of a paired device's model identifier.
inline constexpr std::string_view kMRPairedDeviceModelIDKey = "modelID";

// Playback states (0: none given).
inline constexpr std::uint32_t kMRPlaybackStatePlaying = 1;
// playbackStateFromStatus() compares the status text exactly, so "Paused" gives 2 while "paused"
// gives 0.
inline constexpr std::uint32_t kMRPlaybackStatePaused = 2;
inline constexpr std::uint32_t kMRPlaybackStateStopped = 3;

// Every function name hasFunction() knows: the layer's operations, and
// names that callers only test for (a complete platform has them).
inline constexpr std::array<std::string_view, 73> kMediaRemoteFunctions{
    "MRMediaRemoteSetWantsOriginChangeNotifications", "MRMediaRemoteSetWantsNowPlayingNotifications",
    "MRMediaRemoteSetWantsRouteChangeNotifications", "MRMediaRemoteSetWantsVolumeControlNotifications",
    "MRMediaRemoteSetWantsSupportedCommandsChangedNotifications", "MRMediaRemoteGetAvailableOrigins",
    "MRMediaRemoteGetActiveOrigin", "MRMediaRemoteGetDeviceInfo", "MROriginGetUniqueIdentifier",
    "MROriginGetDisplayName", "MROriginIsLocalOrigin", "MROriginEqualToOrigin", "MRPairedDeviceCopyIdentifier",
    "MRPairedDeviceCopyGroupUID", "MRPairedDeviceCopyTightSyncUID", "MRPairedDeviceCopyName",
    "MRPairedDeviceCopyGroupName", "MRPairedDeviceCopyLocalizedModelName", "MRPairedDeviceGetDeviceClass",
    "MRMediaRemoteGetNowPlayingClientsForOrigin", "MRMediaRemoteGetNowPlayingClientForOrigin",
    "MRMediaRemoteGetPlaybackStateForClient", "MRNowPlayingClientGetBundleIdentifier",
    "MRNowPlayingClientGetParentAppBundleIdentifier", "MRNowPlayingClientGetDisplayName",
    "MRNowPlayingClientGetProcessIdentifier", "MRNowPlayingClientGetNowPlayingVisibility",
    "MRNowPlayingClientGetTintColor", "MRNowPlayingClientEqualToClient", "MRNowPlayingPlayerPathCreate",
    "MRMediaRemoteNowPlayingResolvePlayerPath", "MRNowPlayingPlayerPathGetClient",
    "MRNowPlayingPlayerPathEqualToPlayerPath", "MRMediaRemoteGetPlaybackStateForPlayer",
    "MRMediaRemoteGetSupportedCommandsForPlayer", "MRMediaRemoteCommandInfoGetCommand",
    "MRMediaRemoteCommandInfoGetEnabled", "MRPlaybackQueueRequestCreateDefault",
    "MRPlaybackQueueRequestSetIncludeSections", "MRPlaybackQueueRequestSetIncludeLyrics",
    "MRPlaybackQueueRequestSetIncludeArtwork", "MRPlaybackQueueRequestSetIncludeInfo",
    "MRPlaybackQueueRequestSetIncludeMetadata", "MRPlaybackQueueRequestSetIncludeLanguageOptions",
    "MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync", "MRPlaybackQueueGetContentItemAtOffset",
    "MRContentItemGetIsLoading", "MRContentItemCopyNowPlayingInfo", "MRContentItemCopyUserInfo",
    "MRContentItemGetMediaType", "MRContentItemGetMediaSubType", "MRContentItemGetStartTime",
    "MRContentItemGetElapsedTimeTimestamp", "MRContentItemGetIsLiked", "MRMediaRemoteSendCommandToPlayer",
    "MRSystemAppPlaybackQueueCreate", "MRSystemAppPlaybackQueueSetReplaceIntent",
    "MRSystemAppPlaybackQueueSetIsRequestingImmediatePlayback", "MRSystemAppPlaybackQueueSetTracklistStoreIDs",
    "MRSystemAppPlaybackQueueSetGenericTrackIdentifiers", "MRSystemAppPlaybackQueueSetRadioStationIDType",
    "MRSystemAppPlaybackQueueSetRadioStationStringIdentifier", "MRSystemAppPlaybackQueueDestroy",
    "MRMediaRemoteSetSystemAppPlaybackQueue",
    // Tested for, never called.
    "MRPlaybackQueueRequestCreate", "MRContentItemGetDuration", "MRContentItemCopyAppMetrics",
    "MRContentItemCopyCollectionInfo", "MRContentItemCopyDeviceSpecificUserInfo", "MRMediaRemoteSetElapsedTime",
    "MRMediaRemoteSetPlaybackSpeed", "MRMediaRemoteSetRepeatMode", "MRMediaRemoteSetShuffleMode"};

// Functions tested before each use.
inline constexpr std::array<std::string_view, 4> kMediaRemoteOptionalFunctions{
    "MRNowPlayingClientEqualToClient", "MRNowPlayingPlayerPathGetClient", "MRNowPlayingPlayerPathEqualToPlayerPath",
    "MRContentItemGetIsLiked"};

// The system playback-queue functions, present together or not at all.
inline constexpr std::array<std::string_view, 9> kMediaRemoteSystemPlaybackQueueFunctions{
    "MRSystemAppPlaybackQueueCreate",
    "MRSystemAppPlaybackQueueSetReplaceIntent",
    "MRSystemAppPlaybackQueueSetIsRequestingImmediatePlayback",
    "MRSystemAppPlaybackQueueSetTracklistStoreIDs",
    "MRSystemAppPlaybackQueueSetGenericTrackIdentifiers",
    "MRSystemAppPlaybackQueueSetRadioStationIDType",
    "MRSystemAppPlaybackQueueSetRadioStationStringIdentifier",
    "MRSystemAppPlaybackQueueDestroy",
    "MRMediaRemoteSetSystemAppPlaybackQueue"};

} // namespace platform::mediaremote
