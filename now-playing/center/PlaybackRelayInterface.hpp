#pragma once

// The wire form of the now-playing service's two protocols on the XPC layer,
// written once for both ends: each member's encoder and decoder sit together
// in PlaybackRelayInterface.cpp.
//
// Members (of the service's object and of each client's object):
//   "latestNowPlayingInfoForOrigin:reply:"  [int64 origin]                -> [info dictionary | null]
//   "sendCommand:toOriginID:reply:"         [command archive, int64]      -> [result dictionary | null, error | null]
//   "performPlaybackRequest:reply:"         [request archive]             -> [error | null]
//   "refreshOrigin:reply:"                  [int64 origin]                -> []
//   "activate"                              [], one-way
//   "nowPlayingAvailableOriginsChangedWithOrigins:"   [array of origin archives], one-way
//   "nowPlayingActiveOriginChangedWithOriginID:"      [int64], one-way
//   "nowPlayingOriginNowPlayingInfoChanged:info:processData:supportedCommands:"
//       [origin archive, info | null, process archive | null, array of command archives | null], one-way
//   "nowPlayingPlaybackStateChanged:state:"           [int64 origin, int64 state within 0...2^32-1], one-way
// An error travels as {"domain": text, "code": int64, "description": text}.
//
// The info dictionary travels as the value tree: dates keep their fraction
// of a second, a null value stays null (sets travel as arrays, addresses as
// text, as the tree holds them). A message whose values do not read (a
// missing or wrongly typed argument, an endpoint or UUID inside the info) is
// refused whole with XPCError (invalidArguments), as a secure decoder refuses
// a class outside its list; nothing of it reaches the protocol.
//
//   auto object = std::make_shared<XPCExportedObject>();
//   configurePlaybackRelayInterface(*object, relay);          // in the service
//   PlaybackRelayProxy(service).refreshOrigin(1, 10s, [](auto error) { ... });   // in a client

#include "now-playing/center/NowPlayingClientProtocol.hpp"
#include "now-playing/center/PlaybackRelayProtocol.hpp"

#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCObject.hpp"
#include "platform/xpc/XPCRemoteObject.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace WexNowPlaying {

namespace playbackrelay {
inline constexpr const char* kLatestInfoMember = "latestNowPlayingInfoForOrigin:reply:";
inline constexpr const char* kSendCommandMember = "sendCommand:toOriginID:reply:";
inline constexpr const char* kPerformPlaybackRequestMember = "performPlaybackRequest:reply:";
inline constexpr const char* kRefreshOriginMember = "refreshOrigin:reply:";
inline constexpr const char* kActivateMember = "activate";
inline constexpr const char* kAvailableOriginsChangedMember = "nowPlayingAvailableOriginsChangedWithOrigins:";
inline constexpr const char* kActiveOriginChangedMember = "nowPlayingActiveOriginChangedWithOriginID:";
inline constexpr const char* kOriginInfoChangedMember =
    "nowPlayingOriginNowPlayingInfoChanged:info:processData:supportedCommands:";
inline constexpr const char* kPlaybackStateChangedMember = "nowPlayingPlaybackStateChanged:state:";
} // namespace playbackrelay

// Serves service's members on object. The object holds service weakly: once
// it is gone, requests are answered with XPCError (invalid).
void configurePlaybackRelayInterface(platform::xpc::XPCExportedObject& object,
                                     std::weak_ptr<PlaybackRelayProtocol> service);
// Serves client's push members on object, holding it weakly.
void configureNowPlayingClientInterface(platform::xpc::XPCExportedObject& object,
                                        std::weak_ptr<NowPlayingClientProtocol> client);

// The service as a client reaches it. Each request has its own time-out; its
// reply carries the service's answer: a value, or its error as a
// WexBase::DomainError; or, when there is no answer (no connection, the
// service left, the time is up, a malformed reply), the XPC layer's XPCError.
// Errors come as exception pointers so that each keeps its own type; null
// means none.
class PlaybackRelayProxy {
public:
    using Reply = std::function<void(std::exception_ptr error)>;
    using ValueReply = std::function<void(std::optional<WexBase::Value::Dictionary> value, std::exception_ptr error)>;

    explicit PlaybackRelayProxy(platform::xpc::XPCRemoteObject service) : service_(std::move(service)) {}

    void latestNowPlayingInfoForOrigin(std::int64_t originID, std::chrono::milliseconds timeout, ValueReply reply) const;
    void sendCommand(const NowPlayingCommandData& command, std::int64_t originID, std::chrono::milliseconds timeout,
                     ValueReply reply) const;
    void performPlaybackRequest(const NowPlayingSystemPlaybackQueueRequest& request, std::chrono::milliseconds timeout,
                                Reply reply) const;
    // No error: the service took the request.
    void refreshOrigin(std::int64_t originID, std::chrono::milliseconds timeout, Reply reply) const;
    void activate() const;

private:
    platform::xpc::XPCRemoteObject service_;
};

// A pushed message, encoded once and sent to every client.
struct NowPlayingClientMessage {
    const char* member;
    platform::xpc::XPCObject::Array arguments;

    static NowPlayingClientMessage availableOriginsChanged(const std::vector<NowPlayingOriginData>& origins);
    static NowPlayingClientMessage activeOriginChanged(std::int64_t originID);
    static NowPlayingClientMessage originNowPlayingInfoChanged(
        const NowPlayingOriginData& origin, const std::optional<WexBase::Value::Dictionary>& info,
        const std::optional<NowPlayingProcessData>& processData,
        const std::optional<std::vector<NowPlayingCommandData>>& supportedCommands);
    static NowPlayingClientMessage playbackStateChanged(std::int64_t originID, MRPlaybackState state);

    // Sends the message to each client, in the order given; the last one
    // takes the encoded values without a copy.
    void sendTo(const std::vector<platform::xpc::XPCRemoteObject>& clients) &&;
};


} // namespace WexNowPlaying
