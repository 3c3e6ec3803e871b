#pragma once

// The payload of a request to start Music playback: store track identifiers
// or a station identifier (each initialiser sets one). Archive:
// "trackIdentifiers" (an array of texts), "stationIdentifier" (text); an
// absent field is no entry. Reading checks nothing more: non-text elements of
// the array are left out, and when both fields arrive the station wins at
// playback time.

#include "platform/xpc/XPCObject.hpp"

#include <optional>
#include <string>
#include <vector>

namespace WexNowPlaying {

class NowPlayingSystemPlaybackQueueRequest {
public:
    static NowPlayingSystemPlaybackQueueRequest initWithTrackIdentifiers(std::vector<std::string> trackIdentifiers);
    static NowPlayingSystemPlaybackQueueRequest initWithStationIdentifier(std::string stationIdentifier);

    std::optional<std::vector<std::string>> trackIdentifiers;
    std::optional<std::string> stationIdentifier;

    platform::xpc::XPCObject toXPC() const;
    // Nothing only when the object is no archive.
    static std::optional<NowPlayingSystemPlaybackQueueRequest> fromXPC(const platform::xpc::XPCObject& archive);

private:
    NowPlayingSystemPlaybackQueueRequest() = default;
};

} // namespace WexNowPlaying
