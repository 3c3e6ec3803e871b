#pragma once

// The client's end of the classic protocols: a reconnecting connection to
// the classic service with typed calls of ClassicPeerAgentProtocol, the
// client's BluetoothClassicClientProtocol object served for the pushed
// events, and pairing sessions whose delegate is served as an object of this
// connection.
//
// The layer checks the service's process before the first message and
// accepts pushed events and delegate messages from that verified service
// only. Every call blocks until its reply and throws XPCError when the
// service cannot be reached or answers with an error; a reply that does not
// decode as its type throws invalidArguments. Not on the delivery queue.
//
//   ClassicPeerAgentClient client(callbacks, {.queue = mainQueue});
//   client.connect();
//   client.prewarm();
//   for (const auto& record : client.fetchBluetoothDevices()) ...

#include "WexClassic/Protocols/ClassicProtocols.hpp"
#include "WexClassic/Protocols/EncodedDeviceList.hpp"
#include "platform/xpc/XPCClient.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexClassic {

class BluetoothPairingSession;

class ClassicPeerAgentClient {
public:
    // callbacks receives the pushed events on the delivery queue; the client
    // object of `options` is replaced by it (none when callbacks is null).
    ClassicPeerAgentClient(std::shared_ptr<BluetoothClassicClientProtocol> callbacks,
                           platform::xpc::XPCClient::Options options, platform::xpc::BusServiceAddress service);
    // To the classic service (XPCServiceID::bluetoothClassic()).
    ClassicPeerAgentClient(std::shared_ptr<BluetoothClassicClientProtocol> callbacks,
                           platform::xpc::XPCClient::Options options);

    void connect();
    platform::xpc::XPCClient& client() { return *client_; }
    // Bounds every call but connect and disconnect, which wait their own
    // time-out plus this.
    void setCallTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    void prewarm();
    void reloadDevices();
    std::vector<BluetoothClassicDeviceData> fetchBluetoothDevices();
    [[nodiscard]] bool changeListeningMode(const WCBluetoothAddress& address, std::uint8_t mode);
    std::uint8_t getListeningMode(const WCBluetoothAddress& address);
    [[nodiscard]] bool connect(const WCBluetoothAddress& address, double timeoutSeconds);
    [[nodiscard]] bool disconnect(const WCBluetoothAddress& address, double timeoutSeconds);
    std::optional<WCBluetoothAddress> fetchAddressForDevice(const std::string& identifier);
    bool isPairedDevice(const WCBluetoothAddress& address);
    [[nodiscard]] bool unpairDevice(const WCBluetoothAddress& address);
    void ensureDeviceReadyForHostSwapAcquire(const WCBluetoothAddress& address);
    [[nodiscard]] bool setName(const std::string& name, const WCBluetoothAddress& address);
    std::optional<std::string> fetchNameForDevice(const WCBluetoothAddress& address);
    // The service's endpoint, to relay to processes that cannot reach its name.
    platform::xpc::XPCEndpoint getServiceEndpoint();
    std::uint8_t getSmartRoutingMode(const WCBluetoothAddress& address);
    [[nodiscard]] bool setSmartRoutingMode(const WCBluetoothAddress& address, std::uint8_t mode);
    std::optional<BluetoothDeviceProfile> fetchDeviceProfile(const WCBluetoothAddress& address, bool skipCache);
    std::shared_ptr<BluetoothPairingSession> createPairingSession(bool requiringProximityPairing);

private:
    platform::xpc::XPCObject::Array call(const char* member, platform::xpc::XPCObject::Array arguments,
                                         std::chrono::milliseconds timeout);
    platform::xpc::XPCObject::Array call(const char* member, platform::xpc::XPCObject::Array arguments) {
        return call(member, std::move(arguments), timeout_);
    }
    platform::xpc::XPCRemoteObject service();

    std::shared_ptr<platform::xpc::XPCClient> client_;
    std::chrono::milliseconds timeout_{30000};
    // The list is fetched again and again, mostly unchanged: decode only what changed.
    std::shared_ptr<wire::DecodedDeviceList> decodedDevices_ = std::make_shared<wire::DecodedDeviceList>();
};

// A pairing session of the service, reached by proxy. The delegate given to
// activate() is served as an object of the client's connection until the
// session is invalidated or destroyed.
class BluetoothPairingSession {
public:
    BluetoothPairingSession(std::shared_ptr<platform::xpc::XPCClient> client, platform::xpc::XPCRemoteObject session,
                            std::chrono::milliseconds timeout);

    void activate(std::shared_ptr<BluetoothPairingDelegateProtocol> delegate, bool enableDiscovery);
    void pairDevice(const WCBluetoothAddress& address);
    void invalidate();
    // Waits until the service tore the session down.
    void invalidateAndWait();
    bool isValid();
    // The user's answer to the delegate's confirmation request.
    void confirmPairing(bool accepted);

private:
    std::shared_ptr<platform::xpc::XPCClient> client_;
    platform::xpc::XPCRemoteObject session_;
    std::chrono::milliseconds timeout_;
    WexBase::Cancellable delegateToken_;
};

} // namespace WexClassic
