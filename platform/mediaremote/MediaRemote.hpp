#pragma once

// The media-remote layer: what plays on this computer (and on the devices a
// backend reports), which applications play it, and the commands that steer
// them. One operation per function, under the function's own name.
//
// GUARANTEES
// - Every asynchronous call takes the queue its completion runs on and calls
//   the completion at most once, there, never on the caller's stack. A
//   backend whose player never answers completes with an error or the
//   "none" value once its own time-out passes (MprisMediaRemote: 2 s for
//   reads, 5 s for commands); the in-memory backend can be told never to
//   answer, to test callers without time-outs.
// - Notifications (MediaRemoteNames.hpp) are posted on the notification
//   centre given to the backend, with sender nullptr and a UserInfo in the
//   notification's `object`, only for the kinds asked for with
//   MRMediaRemoteSetWants...Notifications.
// - hasFunction(name) says whether a function is there; callers test the
//   optional ones (kMediaRemoteOptionalFunctions) before each use. Calling a
//   missing function returns the "none" value, or completes with an error.
// - The handle accessors read the handle only: they never block and never
//   reach the backend.
//
//   remote.MRMediaRemoteGetAvailableOrigins(queue, [&](std::vector<MROriginRef> origins) { ... });
//   auto path = MediaRemote::MRNowPlayingPlayerPathCreate(origin, client, std::nullopt);
//   remote.MRMediaRemoteSendCommandToPlayer(0, std::nullopt, path, 1, queue,
//       [](const WexBase::Outcome<WexBase::Value>& answer) {
//           if (answer.error() && answer.error()->is(commandErrorDomain(), CommandStatus::timedOut)) ...
//       });

#include "platform/mediaremote/Handles.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Outcome.hpp"
#include "WexBase/Value.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mediaremote {

// Why a command or a system playback queue was not done, when no player
// answered with a number of its own: the codes of commandErrorDomain().
enum class CommandStatus : std::uint32_t {
    unsupportedCommand = 1, // a number the player has no command for
    invalidOptions = 2,     // an option the command needs is missing or out of range
    noSuchPlayer = 3,       // the player left the bus before it answered
    timedOut = 4,           // no answer within the time-out
    playerError = 5,        // the player answered with an error
};

// "<vendor prefix>.MediaRemote.Command": the domain of the errors commands
// and system playback queues complete with. Its codes are CommandStatus
// values, or a player's own nonzero number as the player gave it.
const std::string& commandErrorDomain();
// The error of `status`, with the failing side's description (the status's
// own when none is given).
WexBase::DomainError commandError(CommandStatus status, std::optional<std::string> description = std::nullopt);

// "MediaRemote": the domain of the errors the look-ups complete with (device
// info, clients, player paths, supported commands, playback queues).
// MprisMediaRemote's codes are CommandStatus values; InMemoryMediaRemote's
// unknown origin or player is code 35.
const std::string& lookupErrorDomain();
// The look-up error of `code`, with the failing side's description.
WexBase::DomainError lookupError(std::int64_t code, std::string description);

class MediaRemote {
public:
    using Queue = platform::dispatch::DispatchQueue;

    virtual ~MediaRemote() = default;

    // Whether `name` (one of kMediaRemoteFunctions) is present.
    virtual bool hasFunction(std::string_view name) const = 0;

    // --- notifications
    virtual void MRMediaRemoteSetWantsOriginChangeNotifications(bool wants) = 0;
    virtual void MRMediaRemoteSetWantsNowPlayingNotifications(bool wants) = 0;
    virtual void MRMediaRemoteSetWantsRouteChangeNotifications(bool wants) = 0;
    virtual void MRMediaRemoteSetWantsVolumeControlNotifications(bool wants) = 0;
    virtual void MRMediaRemoteSetWantsSupportedCommandsChangedNotifications(bool wants) = 0;

    // --- origins
    virtual void MRMediaRemoteGetAvailableOrigins(Queue queue,
                                                  std::function<void(std::vector<MROriginRef>)> completion) = 0;
    // Completes with whether the question was answered and the origin (null: none).
    virtual void MRMediaRemoteGetActiveOrigin(Queue queue, std::function<void(bool, MROriginRef)> completion) = 0;
    // The origin's device (null when there is none), or the error.
    virtual void MRMediaRemoteGetDeviceInfo(
        MROriginRef origin, Queue queue,
        std::function<void(const WexBase::Outcome<MRPairedDeviceRef>& answer)> completion) = 0;
    static std::int32_t MROriginGetUniqueIdentifier(const MROriginRef& origin);
    static std::string MROriginGetDisplayName(const MROriginRef& origin);
    static bool MROriginIsLocalOrigin(const MROriginRef& origin);
    static bool MROriginEqualToOrigin(const MROriginRef& a, const MROriginRef& b);
    static std::string MRPairedDeviceCopyIdentifier(const MRPairedDeviceRef& device);
    static std::optional<std::string> MRPairedDeviceCopyGroupUID(const MRPairedDeviceRef& device);
    static std::optional<std::string> MRPairedDeviceCopyTightSyncUID(const MRPairedDeviceRef& device);
    static std::string MRPairedDeviceCopyName(const MRPairedDeviceRef& device);
    static std::optional<std::string> MRPairedDeviceCopyGroupName(const MRPairedDeviceRef& device);
    static std::optional<std::string> MRPairedDeviceCopyLocalizedModelName(const MRPairedDeviceRef& device);
    static std::int64_t MRPairedDeviceGetDeviceClass(const MRPairedDeviceRef& device);
    // A further value of the device by key (kMRPairedDeviceModelIDKey); null when absent.
    static WexBase::Value MRPairedDeviceCopyValue(const MRPairedDeviceRef& device, std::string_view key);

    // --- clients
    // The origin's clients, or the error that says why the question failed.
    virtual void MRMediaRemoteGetNowPlayingClientsForOrigin(
        MROriginRef origin, Queue queue,
        std::function<void(const WexBase::Outcome<std::vector<MRNowPlayingClientRef>>& answer)> completion) = 0;
    // The system's own now-playing client of the origin (null: none), or the error.
    virtual void MRMediaRemoteGetNowPlayingClientForOrigin(
        MROriginRef origin, Queue queue,
        std::function<void(const WexBase::Outcome<MRNowPlayingClientRef>& answer)> completion) = 0;
    virtual void MRMediaRemoteGetPlaybackStateForClient(MROriginRef origin, MRNowPlayingClientRef client, Queue queue,
                                                        std::function<void(std::uint32_t)> completion) = 0;
    static std::optional<std::string> MRNowPlayingClientGetBundleIdentifier(const MRNowPlayingClientRef& client);
    static std::optional<std::string> MRNowPlayingClientGetParentAppBundleIdentifier(
        const MRNowPlayingClientRef& client);
    static std::optional<std::string> MRNowPlayingClientGetDisplayName(const MRNowPlayingClientRef& client);
    static std::int32_t MRNowPlayingClientGetProcessIdentifier(const MRNowPlayingClientRef& client);
    static std::int32_t MRNowPlayingClientGetNowPlayingVisibility(const MRNowPlayingClientRef& client);
    static std::array<float, 4> MRNowPlayingClientGetTintColor(const MRNowPlayingClientRef& client);
    // Optional function: false when it is missing.
    bool MRNowPlayingClientEqualToClient(const MRNowPlayingClientRef& a, const MRNowPlayingClientRef& b) const;

    // --- player paths
    static MRPlayerPathRef MRNowPlayingPlayerPathCreate(MROriginRef origin, MRNowPlayingClientRef client,
                                                        std::optional<std::string> player);
    // The path with its client and player filled in (never null), or the
    // error that says why it was not resolved.
    virtual void MRMediaRemoteNowPlayingResolvePlayerPath(
        MRPlayerPathRef path, Queue queue,
        std::function<void(const WexBase::Outcome<MRPlayerPathRef>& answer)> completion) = 0;
    // Optional functions: null and false when missing.
    MRNowPlayingClientRef MRNowPlayingPlayerPathGetClient(const MRPlayerPathRef& path) const;
    bool MRNowPlayingPlayerPathEqualToPlayerPath(const MRPlayerPathRef& a, const MRPlayerPathRef& b) const;
    virtual void MRMediaRemoteGetPlaybackStateForPlayer(MRPlayerPathRef path, Queue queue,
                                                        std::function<void(std::uint32_t)> completion) = 0;
    // The player's commands, or the error.
    virtual void MRMediaRemoteGetSupportedCommandsForPlayer(
        MRPlayerPathRef path, Queue queue,
        std::function<void(const WexBase::Outcome<std::vector<MRCommandInfoRef>>& answer)> completion) = 0;
    static std::uint32_t MRMediaRemoteCommandInfoGetCommand(const MRCommandInfoRef& info);
    static bool MRMediaRemoteCommandInfoGetEnabled(const MRCommandInfoRef& info);

    // --- content
    static MRPlaybackQueueRequestRef MRPlaybackQueueRequestCreateDefault();
    static void MRPlaybackQueueRequestSetIncludeSections(const MRPlaybackQueueRequestRef& request, bool include);
    static void MRPlaybackQueueRequestSetIncludeLyrics(const MRPlaybackQueueRequestRef& request, bool include);
    static void MRPlaybackQueueRequestSetIncludeArtwork(const MRPlaybackQueueRequestRef& request, double width,
                                                        double height);
    static void MRPlaybackQueueRequestSetIncludeInfo(const MRPlaybackQueueRequestRef& request, bool include);
    static void MRPlaybackQueueRequestSetIncludeMetadata(const MRPlaybackQueueRequestRef& request, bool include);
    static void MRPlaybackQueueRequestSetIncludeLanguageOptions(const MRPlaybackQueueRequestRef& request,
                                                                bool include);
    // The player's playback queue (null: none), or the error.
    virtual void MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync(
        MRPlayerPathRef path, MRPlaybackQueueRequestRef request, Queue queue,
        std::function<void(const WexBase::Outcome<MRPlaybackQueueRef>& answer)> completion) = 0;
    // Null when the queue has no item there.
    static MRContentItemRef MRPlaybackQueueGetContentItemAtOffset(const MRPlaybackQueueRef& playbackQueue,
                                                                  std::int64_t offset);
    static bool MRContentItemGetIsLoading(const MRContentItemRef& item);
    static std::optional<WexBase::Value::Dictionary> MRContentItemCopyNowPlayingInfo(const MRContentItemRef& item);
    static std::optional<WexBase::Value::Dictionary> MRContentItemCopyUserInfo(const MRContentItemRef& item);
    static std::uint32_t MRContentItemGetMediaType(const MRContentItemRef& item);
    static std::uint32_t MRContentItemGetMediaSubType(const MRContentItemRef& item);
    static double MRContentItemGetStartTime(const MRContentItemRef& item);
    static double MRContentItemGetElapsedTimeTimestamp(const MRContentItemRef& item);
    // Optional function: false when missing.
    bool MRContentItemGetIsLiked(const MRContentItemRef& item) const;

    // --- commands
    // Sends `command` with its options to the player of `path`. False when it
    // was not sent (no such player); the completion then never runs. Else
    // the completion gets the player's result (null when it gave none), or
    // the error of commandErrorDomain() that says why the command was not done.
    virtual bool MRMediaRemoteSendCommandToPlayer(
        std::uint32_t command, std::optional<WexBase::Value::Dictionary> options, MRPlayerPathRef path,
        std::uint32_t appOptions, Queue queue,
        std::function<void(const WexBase::Outcome<WexBase::Value>& answer)> completion) = 0;

    // --- system playback queue (the optional set kMediaRemoteSystemPlaybackQueueFunctions)
    // Null when missing.
    MRSystemAppPlaybackQueueRef MRSystemAppPlaybackQueueCreate(std::int64_t kind) const;
    static void MRSystemAppPlaybackQueueSetReplaceIntent(const MRSystemAppPlaybackQueueRef& queue, bool value);
    static void MRSystemAppPlaybackQueueSetIsRequestingImmediatePlayback(const MRSystemAppPlaybackQueueRef& queue,
                                                                         bool value);
    static void MRSystemAppPlaybackQueueSetTracklistStoreIDs(const MRSystemAppPlaybackQueueRef& queue,
                                                             std::vector<std::string> identifiers);
    static void MRSystemAppPlaybackQueueSetGenericTrackIdentifiers(const MRSystemAppPlaybackQueueRef& queue,
                                                                   std::vector<std::string> identifiers);
    static void MRSystemAppPlaybackQueueSetRadioStationIDType(const MRSystemAppPlaybackQueueRef& queue,
                                                              std::int64_t type);
    static void MRSystemAppPlaybackQueueSetRadioStationStringIdentifier(const MRSystemAppPlaybackQueueRef& queue,
                                                                        std::string identifier);
    static void MRSystemAppPlaybackQueueDestroy(MRSystemAppPlaybackQueueRef& queue);
    // Completes with success, or the error of commandErrorDomain() that says
    // why the queue was not taken.
    virtual void MRMediaRemoteSetSystemAppPlaybackQueue(
        MRSystemAppPlaybackQueueRef playbackQueue, Queue queue,
        std::function<void(const WexBase::Outcome<void>& answer)> completion) = 0;
};

// The finite number under `key` of a command's options, if there is one.
std::optional<double> optionNumber(const std::optional<WexBase::Value::Dictionary>& options, std::string_view key);

// Whether a notification of `name` is of a kind asked for (origin changes,
// now playing, supported commands).
bool isWantedNotification(std::string_view name, bool origins, bool nowPlaying, bool supportedCommands);

} // namespace platform::mediaremote
