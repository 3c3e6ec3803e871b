/*
 * Builds a playback request around either track identifiers or a station identifier, and carries
 * it through one XPC dictionary. Each field is written only when set, and reading accepts
 * whichever of them arrive, so a request read back may hold both fields or neither.
 */
#include "now-playing/model/NowPlayingSystemPlaybackQueueRequest.hpp"

#include "now-playing/model/PayloadCoding.hpp"

#include "WexFoundation/XPC/XPCValue.hpp"

namespace WexNowPlaying {

using platform::xpc::XPCObject;

NowPlayingSystemPlaybackQueueRequest NowPlayingSystemPlaybackQueueRequest::initWithTrackIdentifiers(
    std::vector<std::string> trackIdentifiers) {
    NowPlayingSystemPlaybackQueueRequest request;
    request.trackIdentifiers = std::move(trackIdentifiers);
    return request;
}

NowPlayingSystemPlaybackQueueRequest NowPlayingSystemPlaybackQueueRequest::initWithStationIdentifier(
    std::string stationIdentifier) {
    NowPlayingSystemPlaybackQueueRequest request;
    request.stationIdentifier = std::move(stationIdentifier);
    return request;
}

XPCObject NowPlayingSystemPlaybackQueueRequest::toXPC() const {
    XPCObject::Dictionary archive;
    // Tests presence, not length: an empty list that is set still gets an entry.
    if (trackIdentifiers) {
        archive.emplace("trackIdentifiers", WexFoundation::XPCValue<std::vector<std::string>>::toXPC(*trackIdentifiers));
    }
    payload::setText(archive, "stationIdentifier", stationIdentifier);
    return XPCObject::dictionary(std::move(archive));
}

std::optional<NowPlayingSystemPlaybackQueueRequest> NowPlayingSystemPlaybackQueueRequest::fromXPC(
    const XPCObject& archive) {
    const auto* entries = payload::entries(archive);
    // An empty dictionary passes this test and gives a request with neither field set.
    if (!entries) return std::nullopt;
    NowPlayingSystemPlaybackQueueRequest request;
    // Guards at(), which throws for a missing key. A null entry also counts as missing and leaves
    // the field unset.
    if (payload::contains(*entries, "trackIdentifiers")) {
        request.trackIdentifiers =
            WexFoundation::XPCValue<std::vector<std::string>>::fromXPC(entries->at("trackIdentifiers"));
    }
    request.stationIdentifier = payload::text(*entries, "stationIdentifier");
    return request;
}

} // namespace WexNowPlaying
