#pragma once

// What a client asks of the now-playing service. The service implements it;
// clients reach it through PlaybackRelayProxy (PlaybackRelayInterface.hpp).
//
// Every reply is called exactly once, from any thread; a reply that cannot
// come (the connection is lost, the time is up) reaches the proxy's caller as
// the XPC layer's error instead.

#include "now-playing/model/NowPlayingCommandData.hpp"
#include "now-playing/model/NowPlayingSystemPlaybackQueueRequest.hpp"

#include "WexBase/Error.hpp"
#include "WexBase/Value.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace WexNowPlaying {

class PlaybackRelayProtocol {
public:
    using InfoReply = std::function<void(std::optional<WexBase::Value::Dictionary> info)>;
    // The outcome that the origin's command delivery reports, or what made it fail.
    using CommandReply =
        std::function<void(std::optional<WexBase::Value::Dictionary> result, std::optional<WexBase::DomainError> error)>;
    using ErrorReply = std::function<void(std::optional<WexBase::DomainError> error)>;

    virtual ~PlaybackRelayProtocol() = default;

    // The origin's latest info dictionary; nothing for an unknown origin.
    virtual void latestNowPlayingInfoForOrigin(std::int64_t originID, InfoReply reply) = 0;
    virtual void sendCommand(const NowPlayingCommandData& command, std::int64_t originID, CommandReply reply) = 0;
    // Starts Music playback of the request's tracks or station.
    virtual void performPlaybackRequest(const NowPlayingSystemPlaybackQueueRequest& request, ErrorReply reply) = 0;
    // Has the service re-read the origin; the reply only says the request was taken.
    virtual void refreshOrigin(std::int64_t originID, std::function<void()> reply) = 0;
    // One-way: starts the service's bridge the first time; every time, the
    // service pushes the current state of every registered origin.
    virtual void activate() = 0;
};

} // namespace WexNowPlaying
