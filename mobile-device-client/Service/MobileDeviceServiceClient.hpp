#pragma once

// The requests of the mobile-device service that the pairing flow, the
// Wi-Fi enabling and the devices controller make, as a seam: WexIMDServiceClientAdapter passes them to a
// WexIMD::WexIMDServiceClient (the real service); tests script the replies.
//
// Contract, that of WexIMDServiceClient: every request completes once, with
// the service's reply dictionary or an error reply, on the client's callback
// queue; the subscription's completion is called once; event lines arrive on
// the callback queue in order. A completion dropped without being called
// (a client released with requests in flight) is answered by
// awaitServiceReply() with an error reply, so no wait hangs on it.
//
//   const auto reply = awaitServiceReply(client, [&](auto& c, auto done) { c.pairDeviceWithUDID(udid, done); });
//   const auto response = unwrapIMDResponse(WexBase::Value(reply)).responseOrThrow();

#include "WexIMD/Source/Support/IMDError.hpp"
#include "WexBase/Value.hpp"
#include "platform/xpc/XPCEndpoint.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexIMDClient {

class MobileDeviceServiceClient {
public:
    using Reply = WexBase::Value::Dictionary;
    using ReplyHandler = std::function<void(Reply reply)>;
    using EventHandler = std::function<void(const std::string& line)>;
    using SubscriptionHandler = std::function<void(std::optional<WexIMD::IMDError> error)>;
    using EndpointHandler =
        std::function<void(std::optional<platform::xpc::XPCEndpoint> endpoint, std::optional<WexIMD::IMDError> error)>;
    using ResourceLimitHandler = std::function<void(double uptime)>;

    virtual ~MobileDeviceServiceClient() = default;

    virtual void deviceList(ReplyHandler completion) = 0;
    virtual void deviceInfoWithUDID(const std::string& udid, bool includeCompanionIdentifiers,
                                    std::uint64_t connectionType, ReplyHandler completion) = 0;
    // The battery server alone (no device information).
    virtual void deviceBatteryWithUDID(const std::string& udid, std::uint64_t connectionType,
                                       ReplyHandler completion) = 0;
    virtual void companionDevicesForDeviceWithUDID(const std::string& udid, std::uint64_t connectionType,
                                                   const std::vector<std::string>& companionDeviceIdentifiers,
                                                   ReplyHandler completion) = 0;
    // The companions' batteries alone, through the parent.
    virtual void companionBatteriesForDeviceWithUDID(const std::string& udid, std::uint64_t connectionType,
                                                     const std::vector<std::string>& companionDeviceIdentifiers,
                                                     ReplyHandler completion) = 0;
    // The springboard's wallpaper preview: wallpaperName 0 lock screen, 1
    // home screen; the reply holds the PNG bytes.
    virtual void getWallpaperPreviewImageForDeviceWithUDID(const std::string& udid, std::uint64_t connectionType,
                                                           std::uint64_t wallpaperName, double widthPixels,
                                                           ReplyHandler completion) = 0;
    virtual void setWirelessEnabled(bool enabled, const std::string& udid, ReplyHandler completion) = 0;
    virtual void setWirelessBuddyID(const std::string& buddyID, const std::string& udid, ReplyHandler completion) = 0;
    // The only request that pairs (the servers never pair on their own).
    virtual void pairDeviceWithUDID(const std::string& udid, ReplyHandler completion) = 0;
    virtual void subscribeToDeviceEvents(EventHandler handler, SubscriptionHandler completion) = 0;
    // The endpoint of the service instance, for a client in another process;
    // the completion is called once, on the callback queue.
    virtual void getServiceEndpoint(EndpointHandler completion) = 0;
    // Called on the callback queue with the service's uptime (seconds) each
    // time the service reports that it reached its resource limit.
    virtual void setServiceReachedResourceLimit(ResourceLimitHandler handler) = 0;
    // Drops the connection and the event handler; only with true is the
    // service asked to exit.
    virtual void invalidateTerminatingService(bool terminateService) = 0;
    // A new client of the same service instance, on the same callback queue,
    // with a connection of its own.
    virtual std::shared_ptr<MobileDeviceServiceClient> makeSibling() const = 0;
};

// Sends one request through client and blocks the calling thread until its
// completion: the reply dictionary. Holds the client until then. A completion
// dropped unanswered gives the error reply "Failed to communicate with the
// server." (code 2). Must not be called on the client's callback queue.
MobileDeviceServiceClient::Reply awaitServiceReply(
    std::shared_ptr<MobileDeviceServiceClient> client,
    const std::function<void(MobileDeviceServiceClient& client, MobileDeviceServiceClient::ReplyHandler done)>& request);

} // namespace WexIMDClient
