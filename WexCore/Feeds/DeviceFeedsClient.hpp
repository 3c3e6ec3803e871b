#pragma once

// Another process's view of the device feeds that DeviceFeedsService serves
// under the helper's name.
//
// GUARANTEES
// - events() streams, in order: a Snapshot (every device, from "devices")
//   each time the client has (re)subscribed, after the service restarted or
//   when it was told to resync, then each DeviceFeedEvent pushed after it.
//   A pushed event that is malformed is dropped with a log line.
// - devices(), mobileStateSnapshot(), mobileStateSnapshotData() and
//   mobileServiceEndpoint() wait at most `timeout` and throw XPCError (or
//   CodingError for a snapshot that does not decode).
// - The snapshot holds device names, serials and UDIDs: it is never logged.
//
//   DeviceFeedsClient client({});
//   auto events = client.events();
//   while (auto update = events.next()) show(*update);

#include "WexCore/Feeds/DeviceFeedEvent.hpp"
#include "WexFoundation/Concurrency/AsyncStream.hpp"
#include "mobile-device-client/Controller/MobileDevicesController.hpp"
#include "platform/xpc/XPCClient.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <memory>
#include <variant>
#include <vector>

namespace WexCore {

class DeviceFeedsClient {
public:
    using StateSnapshot = WexIMDClient::MobileDevicesController::StateSnapshot;
    struct Snapshot {
        std::vector<FeedDevice> devices;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    using Update = std::variant<Snapshot, DeviceFeedEvent>;

    struct Options {
        platform::xpc::TransportFactory transport{};
        std::optional<platform::xpc::PeerPolicy> peerPolicy{};
        std::chrono::milliseconds timeout{10000};
    };

    explicit DeviceFeedsClient(Options options);
    ~DeviceFeedsClient();
    DeviceFeedsClient(const DeviceFeedsClient&) = delete;
    DeviceFeedsClient& operator=(const DeviceFeedsClient&) = delete;

    std::vector<FeedDevice> devices();
    StateSnapshot mobileStateSnapshot();
    // The snapshot's binary property list, the bytes as the service sent them.
    WexBase::Data mobileStateSnapshotData();
    // The bytes of a "mobileStateSnapshot" reply; throws XPCError
    // (replyInvalid) when it holds no data.
    static WexBase::Data stateSnapshotBytes(const platform::xpc::XPCObject::Array& reply);
    platform::xpc::XPCEndpoint mobileServiceEndpoint();

    // Subscribes (once) and streams the updates from then on.
    WexFoundation::AsyncStream<Update> events();

private:
    struct State;
    platform::xpc::XPCObject::Array call(const std::string& member);

    const Options options_;
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::xpc::XPCClient> client_;
    WexBase::Cancellable stateObservation_;
};

} // namespace WexCore
