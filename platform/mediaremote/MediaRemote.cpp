/*
 * Reads and fills in the handles of the media-remote layer, and builds the errors and the
 * notification choice that go with them. The static accessors look only at the handle they are
 * given and turn a null one into a neutral value, so a "none" answer can be passed on untested.
 * The const members first ask the virtual hasFunction and give the same kind of neutral value when
 * the function is missing. Request and system queue handles are created here, filled by the
 * setters and then passed to a backend's asynchronous call. The only state kept here is the two
 * error domain strings.
 */
#include "platform/mediaremote/MediaRemote.hpp"

#include "platform/mediaremote/MediaRemoteNames.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <cmath>

namespace platform::mediaremote {

// A null origin reads as 0, so 0 alone does not tell a missing origin from one whose identifier is
// 0.
std::int32_t MediaRemote::MROriginGetUniqueIdentifier(const MROriginRef& origin) {
    return origin ? origin->uniqueIdentifier : 0;
}
std::string MediaRemote::MROriginGetDisplayName(const MROriginRef& origin) {
    return origin ? origin->displayName : std::string();
}
bool MediaRemote::MROriginIsLocalOrigin(const MROriginRef& origin) { return origin && origin->isLocal; }
// Only the identifiers count: two handles with the same number but different display names are
// equal. Null equals nothing, not even another null.
bool MediaRemote::MROriginEqualToOrigin(const MROriginRef& a, const MROriginRef& b) {
    return a && b && a->uniqueIdentifier == b->uniqueIdentifier;
}

std::string MediaRemote::MRPairedDeviceCopyIdentifier(const MRPairedDeviceRef& device) {
    return device ? device->identifier : std::string();
}
// The result is empty both for a null device and for a device without a group; test the handle
// itself where the difference matters.
std::optional<std::string> MediaRemote::MRPairedDeviceCopyGroupUID(const MRPairedDeviceRef& device) {
    return device ? device->groupUID : std::nullopt;
}
std::optional<std::string> MediaRemote::MRPairedDeviceCopyTightSyncUID(const MRPairedDeviceRef& device) {
    return device ? device->tightSyncUID : std::nullopt;
}
std::string MediaRemote::MRPairedDeviceCopyName(const MRPairedDeviceRef& device) {
    return device ? device->name : std::string();
}
std::optional<std::string> MediaRemote::MRPairedDeviceCopyGroupName(const MRPairedDeviceRef& device) {
    return device ? device->groupName : std::nullopt;
}
std::optional<std::string> MediaRemote::MRPairedDeviceCopyLocalizedModelName(const MRPairedDeviceRef& device) {
    return device ? device->localizedModelName : std::nullopt;
}
std::int64_t MediaRemote::MRPairedDeviceGetDeviceClass(const MRPairedDeviceRef& device) {
    return device ? device->deviceClass : 0;
}
// A null device and an unknown key both give a null Value. The value found is returned by value,
// so it stays usable after the device handle is released.
WexBase::Value MediaRemote::MRPairedDeviceCopyValue(const MRPairedDeviceRef& device, std::string_view key) {
    if (!device) return {};
    const auto* value = device->values.find(key);
    return value ? *value : WexBase::Value();
}

std::optional<std::string> MediaRemote::MRNowPlayingClientGetBundleIdentifier(const MRNowPlayingClientRef& client) {
    return client ? client->bundleIdentifier : std::nullopt;
}
std::optional<std::string> MediaRemote::MRNowPlayingClientGetParentAppBundleIdentifier(
    const MRNowPlayingClientRef& client) {
    return client ? client->parentAppBundleIdentifier : std::nullopt;
}
std::optional<std::string> MediaRemote::MRNowPlayingClientGetDisplayName(const MRNowPlayingClientRef& client) {
    return client ? client->displayName : std::nullopt;
}
std::int32_t MediaRemote::MRNowPlayingClientGetProcessIdentifier(const MRNowPlayingClientRef& client) {
    return client ? client->processIdentifier : 0;
}
std::int32_t MediaRemote::MRNowPlayingClientGetNowPlayingVisibility(const MRNowPlayingClientRef& client) {
    return client ? client->nowPlayingVisibility : 0;
}
// A null client gives -1 in all four components, so check for that before using the result as a
// colour.
std::array<float, 4> MediaRemote::MRNowPlayingClientGetTintColor(const MRNowPlayingClientRef& client) {
    return client ? client->tintColor : std::array<float, 4>{-1, -1, -1, -1};
}
// The key alone decides; differing names or process identifiers are ignored. False can also mean a
// null client or a missing function, so it does not prove that the clients differ.
bool MediaRemote::MRNowPlayingClientEqualToClient(const MRNowPlayingClientRef& a,
                                                  const MRNowPlayingClientRef& b) const {
    if (!hasFunction("MRNowPlayingClientEqualToClient")) return false;
    return a && b && a->key == b->key;
}

// The path is const once made, so holders can share it and a changed path needs a new call. Null
// parts are accepted here and show up only when the path is used.
MRPlayerPathRef MediaRemote::MRNowPlayingPlayerPathCreate(MROriginRef origin, MRNowPlayingClientRef client,
                                                          std::optional<std::string> player) {
    return std::make_shared<const MRPlayerPath>(
        MRPlayerPath{.origin = std::move(origin), .client = std::move(client), .player = std::move(player)});
}
MRNowPlayingClientRef MediaRemote::MRNowPlayingPlayerPathGetClient(const MRPlayerPathRef& path) const {
    if (!hasFunction("MRNowPlayingPlayerPathGetClient") || !path) return nullptr;
    return path->client;
}
bool MediaRemote::MRNowPlayingPlayerPathEqualToPlayerPath(const MRPlayerPathRef& a, const MRPlayerPathRef& b) const {
    if (!hasFunction("MRNowPlayingPlayerPathEqualToPlayerPath") || !a || !b) return false;
    // Two paths without a client match on this point, while a path with a client never matches one
    // without.
    const bool sameClient = (!a->client && !b->client) || (a->client && b->client && a->client->key == b->client->key);
    // A missing origin makes the paths unequal, even when both lack one, because
    // MROriginEqualToOrigin rejects null. For the player, two absent names are equal, but an
    // absent name differs from an empty one.
    return MROriginEqualToOrigin(a->origin, b->origin) && sameClient && a->player == b->player;
}

// Null reads as 0, which can also be sent as a command number, so test the handle before acting on
// the result.
std::uint32_t MediaRemote::MRMediaRemoteCommandInfoGetCommand(const MRCommandInfoRef& info) {
    return info ? info->command : 0;
}
bool MediaRemote::MRMediaRemoteCommandInfoGetEnabled(const MRCommandInfoRef& info) { return info && info->enabled; }

// The request is shared and mutable: a setter's change is seen by every holder, so finish setting
// it before handing it to an asynchronous call.
MRPlaybackQueueRequestRef MediaRemote::MRPlaybackQueueRequestCreateDefault() {
    return std::make_shared<MRPlaybackQueueRequest>();
}
void MediaRemote::MRPlaybackQueueRequestSetIncludeSections(const MRPlaybackQueueRequestRef& request, bool include) {
    if (request) request->includeSections = include;
}
void MediaRemote::MRPlaybackQueueRequestSetIncludeLyrics(const MRPlaybackQueueRequestRef& request, bool include) {
    if (request) request->includeLyrics = include;
}
// Stores both sizes as one pair, unchecked. Unlike the setters with a flag, this one cannot switch
// its part off again; that takes a new request.
void MediaRemote::MRPlaybackQueueRequestSetIncludeArtwork(const MRPlaybackQueueRequestRef& request, double width,
                                                          double height) {
    if (request) request->includeArtwork = std::pair(width, height);
}
void MediaRemote::MRPlaybackQueueRequestSetIncludeInfo(const MRPlaybackQueueRequestRef& request, bool include) {
    if (request) request->includeInfo = include;
}
void MediaRemote::MRPlaybackQueueRequestSetIncludeMetadata(const MRPlaybackQueueRequestRef& request, bool include) {
    if (request) request->includeMetadata = include;
}
void MediaRemote::MRPlaybackQueueRequestSetIncludeLanguageOptions(const MRPlaybackQueueRequestRef& request,
                                                                  bool include) {
    if (request) request->includeLanguageOptions = include;
}

// The offset counts from the current item: 0 is that item, -1 the one before. An empty queue gives
// null for every offset.
MRContentItemRef MediaRemote::MRPlaybackQueueGetContentItemAtOffset(const MRPlaybackQueueRef& playbackQueue,
                                                                    std::int64_t offset) {
    if (!playbackQueue) return nullptr;
    const auto index = playbackQueue->currentIndex + offset;
    // With currentIndex 2 and 5 items, offset 2 gives index 4, the last item; offset 3 gives 5 and
    // offset -3 gives -1, both null. The range must be checked before the cast to size_t below,
    // which would turn -1 into a huge index.
    if (index < 0 || index >= static_cast<std::int64_t>(playbackQueue->items.size())) return nullptr;
    return playbackQueue->items[static_cast<std::size_t>(index)];
}
bool MediaRemote::MRContentItemGetIsLoading(const MRContentItemRef& item) { return item && item->isLoading; }
std::optional<WexBase::Value::Dictionary> MediaRemote::MRContentItemCopyNowPlayingInfo(const MRContentItemRef& item) {
    return item ? item->nowPlayingInfo : std::nullopt;
}
std::optional<WexBase::Value::Dictionary> MediaRemote::MRContentItemCopyUserInfo(const MRContentItemRef& item) {
    return item ? item->userInfo : std::nullopt;
}
std::uint32_t MediaRemote::MRContentItemGetMediaType(const MRContentItemRef& item) {
    return item ? item->mediaType : 0;
}
std::uint32_t MediaRemote::MRContentItemGetMediaSubType(const MRContentItemRef& item) {
    return item ? item->mediaSubType : 0;
}
double MediaRemote::MRContentItemGetStartTime(const MRContentItemRef& item) { return item ? item->startTime : 0; }
double MediaRemote::MRContentItemGetElapsedTimeTimestamp(const MRContentItemRef& item) {
    return item ? item->elapsedTimeTimestamp : 0;
}
bool MediaRemote::MRContentItemGetIsLiked(const MRContentItemRef& item) const {
    return hasFunction("MRContentItemGetIsLiked") && item && item->isLiked;
}

// When the function is missing the result is null, which the setters below ignore, so a caller can
// run through them and still has to test the handle before submitting it.
MRSystemAppPlaybackQueueRef MediaRemote::MRSystemAppPlaybackQueueCreate(std::int64_t kind) const {
    if (!hasFunction("MRSystemAppPlaybackQueueCreate")) return nullptr;
    auto queue = std::make_shared<MRSystemAppPlaybackQueue>();
    queue->kind = kind;
    return queue;
}
void MediaRemote::MRSystemAppPlaybackQueueSetReplaceIntent(const MRSystemAppPlaybackQueueRef& queue, bool value) {
    if (queue) queue->replaceIntent = value;
}
void MediaRemote::MRSystemAppPlaybackQueueSetIsRequestingImmediatePlayback(const MRSystemAppPlaybackQueueRef& queue,
                                                                           bool value) {
    if (queue) queue->requestingImmediatePlayback = value;
}
// Replaces the whole list; a second call does not append to the first.
void MediaRemote::MRSystemAppPlaybackQueueSetTracklistStoreIDs(const MRSystemAppPlaybackQueueRef& queue,
                                                               std::vector<std::string> identifiers) {
    if (queue) queue->tracklistStoreIDs = std::move(identifiers);
}
void MediaRemote::MRSystemAppPlaybackQueueSetGenericTrackIdentifiers(const MRSystemAppPlaybackQueueRef& queue,
                                                                     std::vector<std::string> identifiers) {
    if (queue) queue->genericTrackIdentifiers = std::move(identifiers);
}
void MediaRemote::MRSystemAppPlaybackQueueSetRadioStationIDType(const MRSystemAppPlaybackQueueRef& queue,
                                                                std::int64_t type) {
    if (queue) queue->radioStationIDType = type;
}
void MediaRemote::MRSystemAppPlaybackQueueSetRadioStationStringIdentifier(const MRSystemAppPlaybackQueueRef& queue,
                                                                          std::string identifier) {
    if (queue) queue->radioStationStringIdentifier = std::move(identifier);
}
// Clears the caller's own handle, hence the non-const reference. The queue itself lives on while
// another holder still has it.
void MediaRemote::MRSystemAppPlaybackQueueDestroy(MRSystemAppPlaybackQueueRef& queue) { queue.reset(); }

std::optional<double> optionNumber(const std::optional<WexBase::Value::Dictionary>& options, std::string_view key) {
    if (!options) return std::nullopt;
    const auto* value = options->find(key);
    if (!value) return std::nullopt;
    const auto number = value->numberValue();
    // NaN and infinity count as no number. A NaN would otherwise slip past a caller's range test,
    // since both x < low and x > high are false for it.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

// Built on the first call and kept for the life of the process, so the reference stays valid. The
// text depends on the build's identity; compare with this function's result, not with a literal.
const std::string& commandErrorDomain() {
    static const std::string domain = WexBase::BuildIdentity::identifier("MediaRemote.Command");
    return domain;
}

WexBase::DomainError commandError(CommandStatus status, std::optional<std::string> description) {
    // A description that is given wins, even an empty one; the standard texts fill in only for an
    // absent one.
    if (!description) {
        // There is no default case, so compilers can warn when a new status lacks a text. A number
        // outside the enumeration, cast to CommandStatus, matches no case and ends with an empty
        // description.
        switch (status) {
        case CommandStatus::unsupportedCommand: description = "The player has no such command"; break;
        case CommandStatus::invalidOptions: description = "The command's options are missing or out of range"; break;
        case CommandStatus::noSuchPlayer: description = "No such player"; break;
        case CommandStatus::timedOut: description = "The player did not answer in time"; break;
        case CommandStatus::playerError: description = "The player failed the command"; break;
        }
    }
    return WexBase::DomainError(commandErrorDomain(), status, std::move(description).value_or(std::string()));
}

// Has no build prefix, unlike the command domain. Check the domain before the code, as the same
// number, such as 4, can occur in both.
const std::string& lookupErrorDomain() {
    static const std::string domain = "MediaRemote";
    return domain;
}

WexBase::DomainError lookupError(std::int64_t code, std::string description) {
    return WexBase::DomainError(lookupErrorDomain(), code, std::move(description));
}

// Origin changes include changes of device info: with origins false and nowPlaying true, a device
// info change is refused.
bool isWantedNotification(std::string_view name, bool origins, bool nowPlaying, bool supportedCommands) {
    if (name == kMRMediaRemoteAvailableOriginsDidChangeNotification ||
        name == kMRMediaRemoteActiveOriginDidChangeNotification || name == kMRDeviceInfoDidChangeNotification)
        return origins;
    if (name == kMRMediaRemotePlayerSupportedCommandsDidChangeNotification) return supportedCommands;
    // Every name not matched above follows the now-playing flag, unknown ones included, so a new
    // kind with its own flag must be tested before this line.
    return nowPlaying;
}

} // namespace platform::mediaremote
