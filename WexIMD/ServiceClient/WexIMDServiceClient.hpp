#pragma once

// The in-process client of the mobile-device service: one method per kind of
// request, each naming a server and its arguments; the service's reply
// dictionary comes back unchanged on the owner's queue. It also subscribes to
// the service's device connection events and subscribes again by itself
// whenever the service was started anew.
//
//   auto client = WexIMDServiceClient::make(std::nullopt, queue);
//   client->deviceBatteryWithUDID(udid, 1, [](IMDValue::Dictionary reply) { ... IMDResponseUnwrap ... });
//   client->subscribeToDeviceEvents([](const std::string& line) { ... }, [](auto error) { ... });
//
// The connection is made on the first call. Every request completes exactly
// once, with the service's reply or an error reply, within its time-out plus
// a margin even when the service hangs. Completions, event lines and the
// resource-limit callback run on the callback queue, in arrival order.
// Thread-safe; owned through shared_ptr (calls in flight hold it weakly).

#include "WexIMD/Source/Support/IMDError.hpp"
#include "WexIMD/Source/Support/IMDValue.hpp"
#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/XPCEndpoint.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::xpc {
class XPCClient;
class XPCRemoteObject;
class XPCError;
} // namespace platform::xpc

namespace WexIMD {

class WexIMDServiceClient : public std::enable_shared_from_this<WexIMDServiceClient> {
public:
    using ReplyHandler = std::function<void(IMDValue::Dictionary reply)>;
    using ErrorHandler = std::function<void(std::optional<IMDError> error)>;
    using EventHandler = std::function<void(const std::string& line)>;
    using ResourceLimitHandler = std::function<void(double uptime)>;
    using EndpointHandler = std::function<void(std::optional<platform::xpc::XPCEndpoint>, std::optional<IMDError>)>;

    // A client of the service instance behind endpoint, or of the service by
    // name when there is none. Without a queue, a serial queue of its own.
    static std::shared_ptr<WexIMDServiceClient> make(std::optional<platform::xpc::XPCEndpoint> endpoint,
                                                     std::optional<platform::dispatch::DispatchQueue> queue);
    static std::shared_ptr<WexIMDServiceClient> makeWithQueue(platform::dispatch::DispatchQueue queue);
    // A second client of the same service instance, on the same queue.
    static std::shared_ptr<WexIMDServiceClient> makeWithClient(const WexIMDServiceClient& other);

    ~WexIMDServiceClient();
    WexIMDServiceClient(const WexIMDServiceClient&) = delete;
    WexIMDServiceClient& operator=(const WexIMDServiceClient&) = delete;

    // Drops the connection and the event subscription. Only with
    // terminateService true is the service asked to exit (it exits for every
    // one of its clients; the next request starts it again).
    void invalidate();
    void invalidateTerminatingService(bool terminateService);

    void deviceList(ReplyHandler completion);
    void deviceInfoWithUDID(const std::string& udid, bool includeCompanionIdentifiers, std::uint64_t connectionType,
                            ReplyHandler completion);
    void deviceBatteryWithUDID(const std::string& udid, std::uint64_t connectionType, ReplyHandler completion);
    void companionDevicesForDeviceWithUDID(const std::string& udid, std::uint64_t connectionType,
                                           const std::vector<std::string>& companionDeviceIdentifiers,
                                           ReplyHandler completion);
    void companionBatteriesForDeviceWithUDID(const std::string& udid, std::uint64_t connectionType,
                                             const std::vector<std::string>& companionDeviceIdentifiers,
                                             ReplyHandler completion);
    void setWirelessEnabled(bool enabled, const std::string& udid, ReplyHandler completion);
    void setWirelessBuddyID(const std::string& buddyID, const std::string& udid, ReplyHandler completion);
    void deviceSetDomainKeyBoolValue(const std::string& udid, const std::string& domain, const std::string& key,
                                     bool value, ReplyHandler completion);
    void deviceSetDomainKeyValue(const std::string& udid, const std::string& domain, const std::string& key,
                                 const std::string& value, ReplyHandler completion);
    void pairDeviceWithUDID(const std::string& udid, ReplyHandler completion);
    void unpairDeviceWithUDID(const std::string& udid, ReplyHandler completion);
    void getWallpaperPreviewImageForDeviceWithUDID(const std::string& udid, std::uint64_t connectionType,
                                                   std::uint64_t wallpaperName, double widthPixels,
                                                   ReplyHandler completion);

    // The endpoint of the service instance this client talks to, for
    // clients in other processes.
    void getServiceEndpoint(EndpointHandler completion);

    // Subscribes once per client; a second subscription completes with code
    // 33 and keeps the first handler. The handler stays set when the
    // subscription fails, so the next connection subscribes again.
    void subscribeToDeviceEvents(EventHandler handler, ErrorHandler completion);

    // Called with the service's uptime when it reached its CPU limit.
    void setServiceReachedResourceLimit(ResourceLimitHandler handler);

    std::optional<platform::xpc::XPCEndpoint> endpoint() const { return endpoint_; }
    const platform::dispatch::DispatchQueue& callbackQueue() const { return callbackQueue_; }

    // The common path of every request; server must be one of the nine server
    // names (anything else completes with an error reply, nothing is sent).
    void invokeServer(const std::string& server, std::vector<std::string> arguments,
                      std::chrono::duration<double> timeout, ReplyHandler completion);

private:
    WexIMDServiceClient(std::optional<platform::xpc::XPCEndpoint> endpoint, platform::dispatch::DispatchQueue queue);

    std::shared_ptr<platform::xpc::XPCClient> ensureConnection();
    void performWithServiceObject(
        const std::function<void(std::optional<platform::xpc::XPCRemoteObject>, std::optional<IMDError>)>& body);
    void subscribeWithHandler(EventHandler handler, ErrorHandler completion);
    void resubscribeToDeviceEventsIfNeeded();
    void receiveDeviceEvent(const std::string& line);
    void receiveResourceLimit(double uptime);
    EventHandler currentEventHandler() const;

    const std::optional<platform::xpc::XPCEndpoint> endpoint_;
    const platform::dispatch::DispatchQueue callbackQueue_;

    // Held only to make or take out the connection: nothing run under it
    // calls back into this client (the connection is ended outside it).
    WexBase::UnfairLock connectionLock_;
    std::shared_ptr<platform::xpc::XPCClient> connection_ WEX_GUARDED_BY(connectionLock_);
    WexBase::Cancellable stateObservation_ WEX_GUARDED_BY(connectionLock_);

    mutable WexBase::UnfairLock handlerLock_;
    EventHandler eventHandler_ WEX_GUARDED_BY(handlerLock_);
    ResourceLimitHandler serviceReachedResourceLimit_ WEX_GUARDED_BY(handlerLock_);
};

} // namespace WexIMD
