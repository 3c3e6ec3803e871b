#pragma once

// Runs one pairing between this computer and another running Wexlo, for
// Host Swap. Keeps the first computer found as the candidate, invites it on
// pair(), answers invitations from the other side once the user has, and
// ends in paired, rejected or failed. Every invitation, answer and acceptance
// is checked with the exchange state first; an event it refuses is dropped.
//
// GUARANTEES
// - Confined to the main queue given at creation: every member is called
//   there. The manager's callbacks come on any thread; each posts one job to
//   that queue holding the controller weakly, and a job that finds it gone
//   does nothing.
// - changes() announces, on the main queue and after the value is stored,
//   which observed property changed: phase, pairingPeer, transportFailure,
//   stateHash and verificationCode only on a real change; peersByID on
//   every change of the map; incomingPairingRequest on every assignment.
// - No timers of its own: the manager's time-outs end waits.
// - Teardown (invalidate(), then the manager goes) runs on the main queue,
//   wherever the last reference is dropped.
// - It is the manager's host state: this computer's device id, its wake
//   state and its Wake-on-LAN addresses, read on the thread that activates
//   the manager (the main queue).
//
//   auto controller = MacDevicePairingController::make(collaborators);
//   auto token = controller->changes().sink([](auto) { redraw(); });
//   controller->activate();
//   controller->pair();

#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/MacPairingExchange.hpp"
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/MacPairingManager.hpp"

#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace WexCore {
class SyncedPreferences;
class HostDeviceStateProvider;
class WCDarkWakeStateMonitor;
class PreferenceWriter;
} // namespace WexCore

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace Wexlo {

class MacDevicePairingController final : public WexCore::HostSwapHostStateProvider,
                                         public std::enable_shared_from_this<MacDevicePairingController> {
public:
    using Peer = WexCore::HostSwapPairingPeer;
    using Response = WexUI::HostSwapPairingLocalResponse;
    using TransportFailure = WexUI::HostSwapPairingTransportFailure;

    // Where the pairing stands. Equal and hashed over the case (its position
    // first) and its values.
    class Phase {
    public:
        struct Discovery {
            friend bool operator==(const Discovery&, const Discovery&) = default;
        };
        struct Pairing {
            Peer peer;
            friend bool operator==(const Pairing&, const Pairing&) = default;
        };
        struct IncomingRequest {
            Peer peer;
            friend bool operator==(const IncomingRequest&, const IncomingRequest&) = default;
        };
        struct Paired {
            Peer peer;
            friend bool operator==(const Paired&, const Paired&) = default;
        };
        struct Rejected {
            Peer peer;
            bool rejectedLocally; // true: this computer refused
            friend bool operator==(const Rejected&, const Rejected&) = default;
        };
        struct Failed {
            std::optional<Peer> peer;
            std::string message;
            friend bool operator==(const Failed&, const Failed&) = default;
        };
        using Case = std::variant<Discovery, Pairing, IncomingRequest, Paired, Rejected, Failed>;

        Phase(Case value = Discovery{}) : value_(std::move(value)) {}
        static Phase discovery() { return Phase(Discovery{}); }
        static Phase pairing(Peer peer) { return Phase(Pairing{std::move(peer)}); }
        static Phase incomingRequest(Peer peer) { return Phase(IncomingRequest{std::move(peer)}); }
        static Phase paired(Peer peer) { return Phase(Paired{std::move(peer)}); }
        static Phase rejected(Peer peer, bool rejectedLocally) { return Phase(Rejected{std::move(peer), rejectedLocally}); }
        static Phase failed(std::optional<Peer> peer, std::string message) { return Phase(Failed{std::move(peer), std::move(message)}); }

        const Case& value() const { return value_; }
        template <class T>
        const T* as() const { return std::get_if<T>(&value_); }
        template <class T>
        bool is() const { return std::holds_alternative<T>(value_); }
        // The peer the phase is about, if any.
        const Peer* peer() const;

        friend bool operator==(const Phase&, const Phase&) = default;

    private:
        Case value_;
    };

    // An invitation waiting for the user's answer; identified by `id`.
    struct IncomingPairingRequest {
        std::string id;
        Peer peer;
        MacPairingManager::Reply reply;
    };

    // The observed properties, as changes() names them.
    enum class Property { stateHash, phase, pairingPeer, peersByID, incomingPairingRequest, transportFailure, verificationCode };

    struct Collaborators {
        // The queue the controller lives on (the application's main queue).
        platform::dispatch::DispatchQueue mainQueue;
        // Makes the pairing manager on first use.
        MacPairingManager::Maker makeManager;
        // Switches Host Swap on in the synced preferences when it is off,
        // through the store's locked modify. Nothing switches it off.
        std::function<void()> switchOnMultiHost;
        // The registry whose removed mark a paired computer loses.
        std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> storage;
        // This computer's device record, and its power-event monitor state
        // and Wake-on-LAN addresses (LocalHostSwapHostStateProvider's).
        std::function<WexFoundation::Device()> currentHostDevice;
        WexCore::LocalHostSwapHostStateProvider::Options hostState{};
        // Default: WexUI's HostSwapPairingExchangeState (HostSwapMacPairingExchange).
        MacPairingExchange::Maker makeExchange{};
    };

    // The application's collaborators, from the services its runtime built
    // (synced preferences as key provider, their writer, which switches
    // multi-host on off the main thread, host device, registry, the
    // power-event monitor; none may be null) and Avahi for discovery,
    // connected at each activation until it answers (no daemon: the
    // local-network failure). Main queue.
    static Collaborators applicationCollaborators(std::shared_ptr<WexCore::SyncedPreferences> preferences,
                                                  std::shared_ptr<WexCore::PreferenceWriter> writer,
                                                  std::shared_ptr<WexCore::HostDeviceStateProvider> host,
                                                  std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> storage,
                                                  std::shared_ptr<WexCore::WCDarkWakeStateMonitor> darkWake);

    static std::shared_ptr<MacDevicePairingController> make(Collaborators collaborators);
    ~MacDevicePairingController() override;

    // -- Observed state.
    const std::optional<std::string>& stateHash() const { return stateHash_; }
    const Phase& phase() const { return phase_; }
    const std::optional<Peer>& pairingPeer() const { return pairingPeer_; }
    const std::map<std::string, Peer>& peersByID() const { return peersByID_; }
    const std::optional<IncomingPairingRequest>& incomingPairingRequest() const { return incomingPairingRequest_; }
    const std::optional<TransportFailure>& transportFailure() const { return transportFailure_; }
    // The code of the exchange with the phase's peer while the phase is
    // pairing or incomingRequest; the users compare it before they accept.
    const std::optional<std::string>& verificationCode() const { return verificationCode_; }
    WexFoundation::Publisher<Property> changes() const { return changes_.publisher(); }

    bool isActive() const { return isActive_; }
    const platform::dispatch::DispatchQueue& mainQueue() const { return collaborators_.mainQueue; }
    // A candidate is known and the phase is discovery, rejected or failed.
    bool canPair() const;
    bool isInFailureState() const { return phase_.is<Phase::Failed>(); }

    // -- Operations.
    // Starts discovery unless active: clears the transport failure, switches
    // Host Swap on (for good, whatever the pairing's outcome), activates the manager.
    void activate();
    // When active, invalidates the manager without a reason.
    void invalidate();
    // Invites the candidate, or returns to discovery (and activates) without one.
    void pair();
    // The user's answer to a request, as it was when the prompt was shown
    // (taken by value: answering clears the controller's own copy).
    void respond(IncomingPairingRequest request, Response response);

    // -- HostSwapHostStateProvider.
    std::string currentHostDeviceID() const override { return hostState_.currentHostDeviceID(); }
    WexCore::HostSwapHostWakeState currentWakeState() const override { return hostState_.currentWakeState(); }
    std::vector<std::string> currentWakeOnLANAddresses() const override { return hostState_.currentWakeOnLANAddresses(); }

private:
    explicit MacDevicePairingController(Collaborators collaborators);

    MacPairingManager& pairingManager();
    MacPairingManager::Callbacks callbacks();

    void invite(const Peer& peer);
    void handlePeerFound(const Peer& peer);
    void handlePeerLost(const std::string& peerID);
    void handleInvitationReceived(const std::string& id, const Peer& peer, MacPairingManager::Reply reply);
    void handleRemoteAcceptance(const std::string& id, const Peer& peer);
    void handleRemoteRejection(const std::string& id, const Peer& peer);
    void handleLocalResponseDelivered(const std::string& id, const Peer& peer, Response response);
    void handleTransportFailure(const TransportFailure& failure);
    void handleMessageDeliveryFailure(const std::string& peerID, const std::string& message);
    void handleVerificationCode(const std::string& invitationID, const std::string& peerID, const std::string& code);
    void completePairing(const Peer& peer, const std::string& reason);

    void setPhase(Phase phase);
    void setPairingPeer(std::optional<Peer> peer);
    void rememberPeer(const Peer& peer);
    void forgetAllPeers();
    void setIncomingPairingRequest(std::optional<IncomingPairingRequest> request);
    void setTransportFailure(std::optional<TransportFailure> failure);
    void updateStateHash();
    void updateVerificationCode();
    void announce(Property property) { changes_.send(property); }

    const Collaborators collaborators_;
    const WexCore::LocalHostSwapHostStateProvider hostState_;
    std::optional<std::string> stateHash_;
    Phase phase_;
    std::optional<Peer> pairingPeer_;
    std::map<std::string, Peer> peersByID_;
    std::optional<IncomingPairingRequest> incomingPairingRequest_;
    std::optional<TransportFailure> transportFailure_;
    std::optional<std::string> verificationCode_;
    // The codes the manager gave, by invitation, with their peer's id; kept
    // until the phase leaves pairing and incomingRequest or a new invitation
    // goes out. The one shown is the current exchange's invitation's.
    struct Code {
        std::string peerID;
        std::string code;
    };
    static constexpr std::size_t kRememberedCodes = 8;
    std::map<std::string, Code> codes_;
    std::optional<std::string> exchangeInvitationID_;
    bool isActive_ = false;
    const std::unique_ptr<MacPairingExchange> exchangeState_;
    WexFoundation::Subject<Property> changes_;
    // Last: it goes first, and its threads end before the state they report to.
    std::unique_ptr<MacPairingManager> pairingManager_;
};

// The failure's text for the status: the Avahi message, the missing
// configuration entries joined by ", ", or the discovery error.
std::string displayMessage(const MacDevicePairingController::TransportFailure& failure);

} // namespace Wexlo

template <>
struct std::hash<Wexlo::MacDevicePairingController::Phase> {
    std::size_t operator()(const Wexlo::MacDevicePairingController::Phase& phase) const noexcept;
};
