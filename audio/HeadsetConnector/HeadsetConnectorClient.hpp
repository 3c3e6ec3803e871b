#pragma once

// One attempt to connect a headset through the headset connection service:
// the client starts a service instance of its own, asks it to connect the
// headset, waits for the answer, tells the service to wind down and drops the
// connection for good. A client is never reused; a new attempt takes a new
// client.
//
// GUARANTEES
// - The service is the instance this client spawned (same user, installed
//   executable with this build's identity, the process that owns the
//   instance's name); where the service declares no instances, the shared
//   service under the same checks.
// - connect() fails, sending nothing, on a client that was used, invalidated
//   or interrupted, and for an address that is not 6 bytes.
// - After a reply, failed or not, the wind-down request is sent while the
//   connection lasts; a lost connection skips it.
//
//   auto client = HeadsetConnectorClient::make(address);
//   client->connect();   // throws the service's failure

#include "audio/HeadsetConnector/HeadsetConnectorProtocols.hpp"

#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCClient.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexAudio {

class HeadsetConnectorClient : public std::enable_shared_from_this<HeadsetConnectorClient> {
public:
    struct Options {
        // Default: kHeadsetConnectorServiceName().
        std::optional<std::string> serviceName{};
        // Default: the session bus.
        platform::xpc::TransportFactory transport{};
        std::chrono::milliseconds connectTimeout{10000};
        // Bounds the service's whole attempt, and the wind-down.
        std::chrono::milliseconds callTimeout{60000};
        std::chrono::milliseconds windDownTimeout{5000};
        // Sees each step the service reports (the client itself ignores them).
        std::function<void(std::int64_t)> onStep{};
    };

    static std::shared_ptr<HeadsetConnectorClient> make(WexFoundation::WCBluetoothAddress address);
    static std::shared_ptr<HeadsetConnectorClient> make(WexFoundation::WCBluetoothAddress address, Options options);
    ~HeadsetConnectorClient();

    const WexFoundation::WCBluetoothAddress& address() const { return address_; }

    // One connection attempt. Throws LodoFoundation::TextError for a client
    // that cannot be used (the logged line) or a bad address, the service's
    // failure as a TextError of its text, and the connection's XPCError.
    void connect();
    // Ends the connection; harmless when repeated. Also run on destruction.
    void invalidate();

private:
    HeadsetConnectorClient(WexFoundation::WCBluetoothAddress address, Options options);
    void configure();
    // Forgets the connection when it is still `connection` (handlers race with calls).
    void drop(const std::shared_ptr<platform::xpc::XPCClient>& connection, const char* event);

    const WexFoundation::DiskLog logger_;
    const WexFoundation::WCBluetoothAddress address_;
    const Options options_;
    WexFoundation::ThreadSafe<std::shared_ptr<platform::xpc::XPCClient>> xpc_;
    WexBase::UnfairLock observationLock_;
    WexBase::Cancellable stateObservation_ WEX_GUARDED_BY(observationLock_);
};

} // namespace WexAudio
