#pragma once

// The classic service's server: answers the classic clients' requests from
// the integration's device list and its peer wrapper, keeps the table of
// pending connect and disconnect requests, and pushes the integration's
// device events to every connected client.
//
// GUARANTEES
// - Requests, device events and the request table live on the main queue;
//   events reach the clients in the order the integration raised them, a
//   connected or disconnected event after the request it finishes answered.
// - Every method taking an address answers neutrally (no, none, 0) unless
//   the address is exactly six bytes.
// - At most one pending request per address; a newer one cancels the older
//   and the older's caller is answered no. Time-outs are clamped to
//   [0, 600] s, NaN counting as 0.
// - Events go to each connected (checked) client, never as a broadcast;
//   paired and unpaired events are never sent.
// - Pairing sessions: every request makes a session, served to the client
//   that asked for it only, and invalidated when that client leaves the bus
//   (ClassicPeerAgentServer). One session pairs at a time; further pairing
//   requests wait first in, first out, and a session ending while it waits
//   leaves the queue. Admission lives on the main queue.
//
//   auto server = BTClassicXPCServer::make(WexloCBClassicManagerIntegration::create());
//   server->bootstrap();   // listener at once; the integration on the next main-queue turn

#include "classic-service/Integration/BTClassicIntegration.hpp"
#include "classic-service/Server/BTClassicConnectionRequest.hpp"

#include "WexClassic/Protocols/ClassicProtocols.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/bluetooth/classic/ClassicPairingBackend.hpp"
#include "platform/bluetooth/classic/ClassicPeerBackend.hpp"
#include "platform/xpc/XPCServer.hpp"
#include "platform/xpc/BusServiceAddress.hpp"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>

namespace WexClassic {
class ClassicPeerAgentServer;
}

namespace ClassicPeerAgent {

class ClassicDeviceProfileDatabase;
class BTPairingSession;

struct BTClassicXPCServerOptions {
    // The process's classic backend (device lookups by address); required.
    std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend{};
    // Pairings and device searches of the pairing sessions; the process
    // passes BlueZ's, tests a scripted one.
    std::shared_ptr<platform::bluetooth::classic::ClassicPairingBackend> pairing{};
    // Answers profile fetches; required.
    std::shared_ptr<ClassicDeviceProfileDatabase> profiles{};
    // The classic service's name when none.
    std::optional<platform::xpc::BusServiceAddress> service{};
    // The queue is always the main queue.
    platform::xpc::XPCServer::Options xpc{};
    // Run by bootstrap() on the next main-queue turn, before the integration
    // is activated (the process starts its HID manager here).
    std::function<void()> beforeActivation{};
    // Called once when the listener has ended (the bus went away).
    std::function<void()> onInvalidated{};
    // Called once no client has been connected for the on-demand idle time
    // (kOnDemandServiceIdleTime), from bootstrap() on.
    std::function<void()> onIdle{};
};

class BTClassicXPCServer final : public WexClassic::ClassicPeerAgentProtocol,
                                 public std::enable_shared_from_this<BTClassicXPCServer> {
public:
    using Options = BTClassicXPCServerOptions;
    using Record = WexClassic::BluetoothClassicDeviceData;

    // Installs the five event handlers and makes the listener (not resumed).
    static std::shared_ptr<BTClassicXPCServer> make(std::shared_ptr<BTClassicIntegration> integration,
                                                    Options options = {});
    ~BTClassicXPCServer() override;

    // Resumes the listener now; activates on the next main-queue turn.
    void bootstrap();

    const std::shared_ptr<BTClassicIntegration>& integration() const { return integration_; }
    const std::shared_ptr<platform::bluetooth::classic::ClassicPairingBackend>& pairingBackend() const {
        return options_.pairing;
    }
    const std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend>& peerBackend() const {
        return options_.backend;
    }
    // Main queue only.
    std::size_t pendingConnectDisconnectRequestCount() const { return pendingConnectDisconnectRequests_.size(); }

    void prewarm() override;
    void reloadDevicesWithReply(WexClassic::Reply<> reply) override;
    void fetchBluetoothDevicesWith(WexClassic::Reply<const std::vector<Record>&> reply) override;
    void changeListeningModeOf(const WexClassic::WCBluetoothAddress& address, std::uint8_t mode,
                               WexClassic::Reply<bool> reply) override;
    void getListeningModeOf(const WexClassic::WCBluetoothAddress& address, WexClassic::Reply<std::uint8_t> reply) override;
    void connect(const WexClassic::WCBluetoothAddress& address, double timeoutSeconds,
                 WexClassic::Reply<bool> reply) override;
    void disconnect(const WexClassic::WCBluetoothAddress& address, double timeoutSeconds,
                    WexClassic::Reply<bool> reply) override;
    void fetchAddressForDeviceWithIdentifier(
        const std::string& identifier, WexClassic::Reply<std::optional<WexClassic::WCBluetoothAddress>> reply) override;
    void isPairedDeviceWith(const WexClassic::WCBluetoothAddress& address, WexClassic::Reply<bool> reply) override;
    void unpairDeviceWith(const WexClassic::WCBluetoothAddress& address, WexClassic::Reply<bool> reply) override;
    void ensureDeviceReadyForHostSwapAcquireWith(const WexClassic::WCBluetoothAddress& address,
                                                 WexClassic::Reply<> reply) override;
    void setName(const std::string& name, const WexClassic::WCBluetoothAddress& address,
                 WexClassic::Reply<bool> reply) override;
    void fetchNameForDeviceWith(const WexClassic::WCBluetoothAddress& address,
                                WexClassic::Reply<std::optional<std::string>> reply) override;
    void getSmartRoutingModeFor(const WexClassic::WCBluetoothAddress& address,
                                WexClassic::Reply<std::uint8_t> reply) override;
    void setSmartRoutingModeFor(const WexClassic::WCBluetoothAddress& address, std::uint8_t mode,
                                WexClassic::Reply<bool> reply) override;
    void fetchDeviceProfileFor(const WexClassic::WCBluetoothAddress& address, bool skipCache,
                               WexClassic::Reply<std::optional<WexClassic::BluetoothDeviceProfile>> reply) override;
    void createPairingSessionWithRequiringProximityPairing(
        bool requiringProximityPairing,
        WexClassic::Reply<std::shared_ptr<WexClassic::BluetoothPairingProtocol>> reply) override;

    // Pairing admission (calls from elsewhere move to the main queue). A
    // session asks for its turn to pair `address`; the server ignores a
    // session already active or queued, queues it behind the active one, or
    // lets it begin now.
    void requestPairing(std::shared_ptr<BTPairingSession> session, WexBase::Data address);
    // The session's teardown ended: it leaves the queue and the server, and
    // the next queued session that is still ready begins.
    void sessionFinalized(std::shared_ptr<BTPairingSession> session);
    // Main queue only.
    std::size_t pairingSessionCount() const { return pairingSessions_.size(); }

private:
    BTClassicXPCServer(std::shared_ptr<BTClassicIntegration> integration, Options options);
    void installHandlers();

    void startConnectionRequest(BTClassicConnectionRequest::Operation operation,
                                const WexClassic::WCBluetoothAddress& address, double timeout,
                                WexClassic::Reply<bool> reply);
    void handleDeviceConnected(const Record& device);
    void handleDeviceDisconnected(const Record& device);
    void finishPending(const Record& device, BTClassicConnectionRequest::Operation operation);
    void announceKnownDevices();
    void broadcast(const std::function<void(WexClassic::BluetoothClassicClientProtocol&)>& send) const;
    // True when called elsewhere; `work` then runs on the main queue later.
    bool movedToMain(std::function<void(BTClassicXPCServer&)> work);
    void startNextQueuedPairing();
    bool isQueued(const std::shared_ptr<BTPairingSession>& session) const;
    int activePairingCount() const { return activePairingSession_.expired() ? 0 : 1; }

    struct Pending {
        std::shared_ptr<BTClassicConnectionRequest> request;
        WexClassic::Reply<bool> reply;
    };

    const WexFoundation::DiskLog logger_;
    const std::shared_ptr<BTClassicIntegration> integration_;
    Options options_;
    // Six address bytes → the one pending request of that address. Main queue only.
    std::map<WexBase::Data, Pending> pendingConnectDisconnectRequests_;

    struct QueuedPairingRequest {
        std::shared_ptr<BTPairingSession> session;
        WexBase::Data address;
    };
    // Pairing admission, main queue only: every session from its creation
    // until it is finalised (by identity), the one session pairing now, and
    // the requests waiting behind it.
    std::unordered_set<std::shared_ptr<BTPairingSession>> pairingSessions_;
    std::weak_ptr<BTPairingSession> activePairingSession_;
    std::deque<QueuedPairingRequest> queuedPairingRequests_;
    // Last: ends first, so no request arrives at a server being torn down.
    std::unique_ptr<WexClassic::ClassicPeerAgentServer> xpc_;
    WexBase::Cancellable idleObservation_;
};

} // namespace ClassicPeerAgent
