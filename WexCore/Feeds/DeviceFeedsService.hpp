#pragma once

// The device feeds for other processes, served on the session bus under the
// helper's service name (XPCServiceID::WexloHelper()):
//
//   "devices"                reply: every device of the three feeds, each
//                            {"feed", "device": keyed form as binary plist}
//   "mobileStateSnapshot"    reply: the mobile devices controller's state
//                            snapshot, keyed form as binary plist
//   "mobileServiceEndpoint"  reply: the mobile-device service's endpoint;
//                            without one, the call's remoteFailure carries
//                            the completion's error (by default of
//                            errorDomain(), noMobileServiceEndpoint) in
//                            WexBase::OutcomeWire form
//   "subscribe"              from then on the caller's client object gets
//                            "deviceEvent" (DeviceFeedEvent's wire form)
//
// and the serving process's own members (Options::extraMembers).
//
// GUARANTEES
// - Every call and subscription passes the XPC layer's peer check (same
//   user, an executable of this installation); a refused peer gets nothing.
//   The state snapshot holds whole mobile-device records: it is handed only
//   to checked peers and never logged.
// - Each subscriber gets the events published after it subscribed, in the
//   order published. Events are pushed one-way, every (maxEventsBehind / 4)th
//   as a call whose answer confirms the events up to it: a subscriber more
//   than maxEventsBehind events past its last confirmation is sent nothing
//   more until every such call is answered, then one "resync" in place of
//   what it missed (it reads "devices" again). No subscriber waits for
//   another.
// - publish() applies each event to the live devices store, which "devices"
//   answers from (every feed's record); a signal-only change the store
//   coalesces is not pushed to subscribers.
//
//   DeviceFeedsService service({.mobileStateSnapshot = [] { return controller.stateSnapshot(); }});
//   service.resume();
//   service.publish({.feed = DeviceFeedKind::headset, .event = DeviceEventKind::found, .devices = {device}});

#include "WexCore/Feeds/DeviceFeedEvent.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "mobile-device-client/Controller/MobileDevicesController.hpp"
#include "platform/xpc/XPCServer.hpp"

#include "WexBase/Outcome.hpp"
#include "WexBase/UnfairLock.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace WexCore {

class DeviceFeedsService {
public:
    using StateSnapshot = WexIMDClient::MobileDevicesController::StateSnapshot;
    // The codes of the feeds' errors on the bus.
    enum class ErrorCode : std::int64_t { noMobileServiceEndpoint = 1 };
    // "<vendor prefix>.DeviceFeeds".
    static const std::string& errorDomain();

    // Gives the endpoint, or why there is none, once, on any thread.
    using EndpointCompletion = std::function<void(WexBase::Outcome<platform::xpc::XPCEndpoint>)>;
    // The error of an endpoint the mobile-device service did not give.
    static WexBase::DomainError noMobileServiceEndpoint(std::string message);

    struct Options {
        std::function<StateSnapshot()> mobileStateSnapshot = [] { return StateSnapshot{}; };
        std::function<void(EndpointCompletion)> mobileServiceEndpoint = [](EndpointCompletion completion) {
            completion(noMobileServiceEndpoint("No mobile-device service."));
        };
        // The serving process's own members (device actions, ...), added to
        // the same object before it serves; the feeds' members keep their names.
        std::function<void(platform::xpc::XPCExportedObject&)> extraMembers = [](platform::xpc::XPCExportedObject&) {};
        // Where the events are kept (the feeds host's store); required.
        std::shared_ptr<LiveDevicesStore> liveDevices = std::make_shared<LiveDevicesStore>();
        // Told when the server stops serving because its bus connection was
        // lost (XPCServer::setInvalidationHandler); none by default.
        std::function<void()> onInvalidated{};
        // The bus, peer policy and delivery queue of the server.
        platform::xpc::XPCServer::Options server{};
        std::size_t maxEventsBehind = 1024;
        // How long a pushed event may wait for its answer.
        std::chrono::milliseconds pushTimeout{30000};
    };

    // Throws std::invalid_argument without the live devices store.
    explicit DeviceFeedsService(Options options);
    ~DeviceFeedsService();
    DeviceFeedsService(const DeviceFeedsService&) = delete;
    DeviceFeedsService& operator=(const DeviceFeedsService&) = delete;

    // Claims the helper's name and serves; throws XPCError.
    void resume();
    // Any thread.
    void publish(const DeviceFeedEvent& event);
    std::vector<FeedDevice> devices() const;
    // The helper's server as XPCServer::exportObject and XPCServer::clients
    // give it, for the helper's other objects; both throw XPCError (invalid)
    // while it does not serve.
    std::pair<platform::xpc::XPCEndpoint, WexBase::Cancellable> exportObject(
        std::shared_ptr<platform::xpc::XPCExportedObject> object);
    std::vector<platform::xpc::XPCRemoteObject> clients() const;
    // A signal of the service's object, sent from the connection that holds
    // the name (XPCServer::emitSignal); throws XPCError while it does not serve.
    void emitSignal(const std::string& member);
    void invalidate();

private:
    struct Subscriber;

    void registerMembers(platform::xpc::XPCExportedObject& object);

    const Options options_;
    mutable WexBase::UnfairLock lock_;
    // By the subscriber's unique bus name.
    std::map<std::string, std::shared_ptr<Subscriber>> subscribers_ WEX_GUARDED_BY(lock_);
    std::unique_ptr<platform::xpc::XPCServer> server_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore
