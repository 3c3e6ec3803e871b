/*
 * Runs the pairing with another computer as a state machine on the main queue. Calls such as
 * pair() and respond() and the events of the pairing manager end in handlers that ask the exchange
 * state whether a step counts, then store the new phase, candidate and request through setters
 * that announce changes. The manager's events come in as main-queue jobs, so the state needs no
 * lock. Verification codes are kept by invitation and shown just while the matching exchange
 * waits.
 */
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/MacDevicePairingController.hpp"

#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/HostSwapMacPairingManager.hpp"
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/OnDemandServiceRegistry.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexCore/Host/HostDeviceStateProvider.hpp"
#include "WexCore/Host/WakeOnLANAddresses.hpp"
#include "WexCore/Preferences/PreferenceWriter.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexCore/SystemState/WCDarkWakeStateMonitor.hpp"
#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/mdns/AvahiServiceRegistry.hpp"

#include <fmt/format.h>

namespace Wexlo {

namespace {

using Phase = MacDevicePairingController::Phase;

// Part of the state hash, so a changed field of the candidate changes the hash. A missing colour
// prints as nil without quotes, which keeps it apart from a colour whose text is nil.
std::string peerDescription(const std::optional<MacDevicePairingController::Peer>& peer) {
    if (!peer) return "nil";
    return fmt::format("HostSwapPairingPeer(buildNumber: {}, id: \"{}\", name: \"{}\", model: \"{}\", colorCode: {})",
                       peer->buildNumber, peer->id, peer->name, peer->model,
                       peer->colorCode ? "\"" + *peer->colorCode + "\"" : std::string("nil"));
}

// The project's own errors carry a description for display; other exceptions have what() alone.
std::string errorText(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const WexBase::Error*>(&error)) return ours->errorDescription();
    return error.what();
}

// The phases in which a verification code may show. Moving from IncomingRequest to Pairing stays
// within them, so the code survives the user's acceptance.
bool isWaiting(const Phase& phase) { return phase.is<Phase::Pairing>() || phase.is<Phase::IncomingRequest>(); }

} // namespace

// The pointer leads into the phase itself and dangles once the phase is replaced, so copy the peer
// before calling setPhase(). It is null for Discovery and for a failure tied to no computer.
const MacDevicePairingController::Peer* MacDevicePairingController::Phase::peer() const {
    return std::visit(
        [](const auto& value) -> const Peer* {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Discovery>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, Failed>) {
                return value.peer ? &*value.peer : nullptr;
            } else {
                return &value.peer;
            }
        },
        value_);
}

// The last return dereferences without a test, because whatever is neither of the first two kinds
// is taken to be DiscoveryFailed. A further kind of failure needs its own branch above it. Missing
// entries a and b read as "a, b" in the message.
std::string displayMessage(const MacDevicePairingController::TransportFailure& failure) {
    using Failure = MacDevicePairingController::TransportFailure;
    if (failure.as<Failure::LocalNetworkUnavailable>()) return WexloStrings::loc_DeviceEnrollmentMacLocalNetworkUnavailableMessage();
    if (const auto* invalid = failure.as<Failure::InvalidConfiguration>()) {
        return WexFoundation::FormatString::format(WexloStrings::loc_DeviceEnrollmentMacInvalidNetworkConfigurationMessageFormat(),
                                                   fmt::format("{}", fmt::join(invalid->missingEntries, ", ")));
    }
    return WexFoundation::FormatString::format(WexloStrings::loc_DeviceEnrollmentMacDiscoveryFailedMessageFormat(),
                                               failure.as<Failure::DiscoveryFailed>()->errorText);
}

MacDevicePairingController::Collaborators MacDevicePairingController::applicationCollaborators(
    std::shared_ptr<WexCore::SyncedPreferences> preferences, std::shared_ptr<WexCore::PreferenceWriter> writer,
    std::shared_ptr<WexCore::HostDeviceStateProvider> host,
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> storage,
    std::shared_ptr<WexCore::WCDarkWakeStateMonitor> monitor) {
    const auto currentHostDevice = [host] { return host->currentHostDevice(); };
    // The lambdas hold shared pointers, so the services live as long as the collaborators do. No
    // makeExchange is given, so the constructor falls back to HostSwapMacPairingExchange.
    return {
        .mainQueue = platform::dispatch::mainQueue(),
        .makeManager = HostSwapMacPairingManager::maker(
            preferences, {.registry = std::make_shared<OnDemandServiceRegistry>([] { return platform::mdns::AvahiServiceRegistry::connect(); }),
                          .displayName = [storage, currentHostDevice] { return storage->displayName(currentHostDevice()); }}),
        .switchOnMultiHost = [writer] { writer->write(WexFoundation::SettingsKey::isMultiHostEnabled, true); },
        .storage = storage,
        .currentHostDevice = currentHostDevice,
        .hostState = {.monitorState = [monitor] { return static_cast<std::int64_t>(monitor->currentState()); }},
    };
}

std::shared_ptr<MacDevicePairingController> MacDevicePairingController::make(Collaborators collaborators) {
    // Copied before the collaborators are moved away; the deleter needs the queue when the
    // controller is already on its way out.
    const auto main = collaborators.mainQueue;
    // The last reference may go on any thread; the teardown runs on the main queue.
    return std::shared_ptr<MacDevicePairingController>(new MacDevicePairingController(std::move(collaborators)),
                                                       [main](MacDevicePairingController* controller) {
                                                           if (main.isCurrent()) {
                                                               delete controller;
                                                           } else {
                                                               main.async([controller] { delete controller; });
                                                           }
                                                       });
}

// exchangeState_ is built from hostState_, so hostState_ must stay declared before it. The manager
// is not made here: its callbacks need weak_from_this(), which works only once make() has put the
// object into its shared pointer.
MacDevicePairingController::MacDevicePairingController(Collaborators collaborators)
    : collaborators_(std::move(collaborators)),
      hostState_(collaborators_.currentHostDevice, collaborators_.hostState),
      exchangeState_(collaborators_.makeExchange ? collaborators_.makeExchange(hostState_.currentHostDeviceID())
                                                 : std::make_unique<HostSwapMacPairingExchange>(hostState_.currentHostDeviceID())) {}

// No strong reference is left by now, so event jobs still in the queue fail to lock their weak
// pointer and do nothing.
MacDevicePairingController::~MacDevicePairingController() {
    invalidate();
    // The manager's threads end here, before the rest of the state goes.
    pairingManager_.reset();
}

// The phases are the ones invite() accepts, so keep the two lists alike. After a transport failure
// the phase is Failed but the candidate is gone, so this is false and pair() searches again.
bool MacDevicePairingController::canPair() const {
    return pairingPeer_ && (phase_.is<Phase::Rejected>() || phase_.is<Phase::Failed>() || phase_.is<Phase::Discovery>());
}

// Makes the manager on first use and keeps it for later rounds; invalidate() stops it without
// dropping it. The controller passes itself as the host state the manager reads, so it must
// outlive the manager, which the destructor sees to.
MacPairingManager& MacDevicePairingController::pairingManager() {
    if (!pairingManager_) pairingManager_ = collaborators_.makeManager(*this, callbacks());
    return *pairingManager_;
}

MacPairingManager::Callbacks MacDevicePairingController::callbacks() {
    // Each event becomes one job on the main queue that holds the controller
    // weakly: the manager may call from any thread, even while it goes.
    const auto post = [main = collaborators_.mainQueue, weak = weak_from_this()](auto handler) {
        main.async([weak, handler = std::move(handler)]() mutable {
            if (const auto controller = weak.lock()) handler(*controller);
        });
    };
    using Controller = MacDevicePairingController;
    MacPairingManager::Callbacks callbacks;
    // Here and below the arguments are copied into the job, since the references may end with the
    // manager's call while the job runs later.
    callbacks.onPeerFound = [post](const Peer& peer) {
        post([peer](Controller& controller) { controller.handlePeerFound(peer); });
    };
    callbacks.onPeerLost = [post](const std::string& peerID) {
        post([peerID](Controller& controller) { controller.handlePeerLost(peerID); });
    };
    callbacks.onInvitationReceived = [post](const std::string& id, const Peer& peer, MacPairingManager::Reply reply) {
        post([id, peer, reply = std::move(reply)](Controller& controller) { controller.handleInvitationReceived(id, peer, reply); });
    };
    callbacks.onRemoteAcceptance = [post](const std::string& id, const Peer& peer) {
        post([id, peer](Controller& controller) { controller.handleRemoteAcceptance(id, peer); });
    };
    callbacks.onRemoteRejection = [post](const std::string& id, const Peer& peer) {
        post([id, peer](Controller& controller) { controller.handleRemoteRejection(id, peer); });
    };
    callbacks.onLocalResponseDelivered = [post](const std::string& id, const Peer& peer, Response response) {
        post([id, peer, response](Controller& controller) { controller.handleLocalResponseDelivered(id, peer, response); });
    };
    callbacks.onTransportFailure = [post](const TransportFailure& failure) {
        post([failure](Controller& controller) { controller.handleTransportFailure(failure); });
    };
    callbacks.onMessageDeliveryFailure = [post](const std::string& peerID, const std::string&, const WexBase::Error& error) {
        // The description is read at once, so the job carries a plain text and not the error
        // object.
        post([peerID, message = error.errorDescription()](Controller& controller) {
            controller.handleMessageDeliveryFailure(peerID, message);
        });
    };
    callbacks.onVerificationCode = [post](const std::string& invitationID, const std::string& peerID, const std::string& code) {
        post([invitationID, peerID, code](Controller& controller) { controller.handleVerificationCode(invitationID, peerID, code); });
    };
    return callbacks;
}

// -- Operations

void MacDevicePairingController::activate() {
    // Repeated calls are harmless: the view activates on appearing, and pair() may ask again while
    // the search is running.
    if (isActive_) return;
    setTransportFailure(std::nullopt);
    // Host Swap stays on whatever the pairing's outcome: the user asked to pair.
    if (collaborators_.switchOnMultiHost) collaborators_.switchOnMultiHost();
    isActive_ = true;
    pairingManager().activate();
}

// Stops the manager but leaves phase, candidate and request as they are. The guard also keeps the
// call from making a manager that was never needed.
void MacDevicePairingController::invalidate() {
    if (!isActive_) return;
    pairingManager().invalidate(std::nullopt);
    isActive_ = false;
}

// With a candidate this invites it, also again after a rejection. Without one it returns to
// Discovery, and activate() restarts the manager if a failure had stopped it or does nothing if it
// still runs.
void MacDevicePairingController::pair() {
    if (pairingPeer_) {
        invite(*pairingPeer_);
        return;
    }
    setPhase(Phase::discovery());
    activate();
}

void MacDevicePairingController::invite(const Peer& peer) {
    // While an exchange waits or is done, a second invitation is ignored, so a double press sends
    // one.
    if (!(phase_.is<Phase::Rejected>() || phase_.is<Phase::Failed>() || phase_.is<Phase::Discovery>())) return;
    std::string invitationID;
    try {
        invitationID = pairingManager().sendInvitation(peer);
    } catch (const std::exception& error) {
        // The candidate stays set and the manager active, so the next pair() invites the same
        // computer again.
        setTransportFailure(std::nullopt);
        setPhase(Phase::failed(peer, errorText(error)));
        return;
    }
    // If the exchange state refuses the invitation, the phase and the stored codes stay untouched.
    if (!exchangeState_->recordOutgoingInvitation(invitationID, peer.id)) return;
    // A new exchange: a code from an earlier one must not show.
    codes_.clear();
    // Set before setPhase(), which looks up the code to show by this id.
    exchangeInvitationID_ = invitationID;
    setTransportFailure(std::nullopt);
    setPhase(Phase::pairing(peer));
}

// The request comes by value because the stored one may be cleared below while its peer and reply
// are still needed. An answer the exchange state refuses, such as one it no longer expects,
// changes nothing and sends nothing.
void MacDevicePairingController::respond(IncomingPairingRequest request, Response response) {
    if (!exchangeState_->beginLocalResponse(request.id, request.peer.id, response)) return;
    // An alert may be answered after a newer request has come in; that newer one must stay.
    if (incomingPairingRequest_ && incomingPairingRequest_->id == request.id) setIncomingPairingRequest(std::nullopt);
    switch (response) {
    // Accepting is not yet paired: the phase waits in Pairing until the manager reports the
    // response delivered or the exchange otherwise ends.
    case Response::accept: setPhase(Phase::pairing(request.peer)); break;
    case Response::reject: setPhase(Phase::rejected(request.peer, true)); break;
    default: setPhase(Phase::discovery()); break;
    }
    // Sent last, so the phase is already right if the reply leads to further events.
    if (request.reply) request.reply(response);
}

// -- Handlers

void MacDevicePairingController::handlePeerFound(const Peer& peer) {
    // The first computer found stays the only candidate until it is lost.
    if (pairingPeer_ && pairingPeer_->id != peer.id) return;
    // A computer found again under the same id replaces the stored one, which takes over a changed
    // name or model.
    setPairingPeer(peer);
    rememberPeer(peer);
}

// Forgets the computer and then settles the phase if it was about that one. Rejected and
// IncomingRequest fall back to Discovery, Pairing becomes a failure, and Paired and Failed stay,
// since losing sight of the computer does not change their outcome. An id that was not remembered
// is ignored.
void MacDevicePairingController::handlePeerLost(const std::string& peerID) {
    const auto entry = peersByID_.find(peerID);
    if (entry == peersByID_.end()) return;
    // Copied before the erase, because the failure below still names this computer.
    const Peer removed = entry->second;
    peersByID_.erase(entry);
    announce(Property::peersByID);
    if (pairingPeer_ && pairingPeer_->id == peerID) setPairingPeer(std::nullopt);

    const Peer* about = phase_.peer();
    if (!about || about->id != peerID) return;
    if (phase_.is<Phase::Rejected>()) {
        setPhase(Phase::discovery());
    } else if (phase_.is<Phase::IncomingRequest>()) {
        if (incomingPairingRequest_) {
            // The exchange state must drop the invitation too, or it would still count as open
            // after the prompt has gone.
            exchangeState_->cancelIncomingInvitation(incomingPairingRequest_->id, incomingPairingRequest_->peer.id);
            setIncomingPairingRequest(std::nullopt);
        }
        setPhase(Phase::discovery());
    } else if (phase_.is<Phase::Pairing>()) {
        // The pending invitations are reset so that a new attempt does not run into the broken
        // one.
        exchangeState_->resetPendingInvitations();
        setPhase(Phase::failed(removed, WexloStrings::loc_DeviceEnrollmentMacDeviceDisconnectedMessage()));
    }
}

// The exchange state decides what becomes of the invitation: prompt the user, accept without
// asking, send one of two automatic answers, or ignore it. Only the first two touch the candidate
// and the phase.
void MacDevicePairingController::handleInvitationReceived(const std::string& id, const Peer& peer, MacPairingManager::Reply reply) {
    using Disposition = WexUI::HostSwapPairingExchangeState::IncomingInvitationDisposition;
    switch (exchangeState_->receiveIncomingInvitation(id, peer.id)) {
    case Disposition::present:
        // The inviting computer becomes the candidate even if another was found first, unlike in
        // handlePeerFound().
        setPairingPeer(peer);
        rememberPeer(peer);
        // Must precede setPhase(): the code for this invitation may already be stored, and the
        // phase change publishes it by looking up this id.
        exchangeInvitationID_ = id;
        setIncomingPairingRequest(IncomingPairingRequest{id, peer, std::move(reply)});
        setPhase(Phase::incomingRequest(peer));
        break;
    case Disposition::acceptAutomatically:
        setPairingPeer(peer);
        rememberPeer(peer);
        // Registered before the reply goes out, so the later delivery report finds a response to
        // match. If it is refused, no reply is sent.
        if (!exchangeState_->beginLocalResponse(id, peer.id, Response::acceptAutomatically)) return;
        setPhase(Phase::pairing(peer));
        if (reply) reply(Response::acceptAutomatically);
        break;
    case Disposition::answerAutomatically:
        if (reply) reply(Response::automaticAnswer);
        break;
    case Disposition::answerAutomaticallyAlternate:
        if (reply) reply(Response::alternateAutomaticAnswer);
        break;
    case Disposition::ignore: break;
    }
}

// Ends an exchange this computer started. An acceptance the exchange state does not recognise is
// dropped here.
void MacDevicePairingController::handleRemoteAcceptance(const std::string& id, const Peer& peer) {
    if (exchangeState_->recordRemoteAcceptance(id, peer.id)) completePairing(peer, "remote acceptance id=" + id);
}

// Ends an exchange the other computer started, once the manager has delivered the answer. The
// exchange state decides whether that response completes the pairing, so a delivered rejection
// need not be told apart here.
void MacDevicePairingController::handleLocalResponseDelivered(const std::string& id, const Peer& peer, Response response) {
    if (exchangeState_->recordLocalResponseDelivered(id, peer.id, response)) completePairing(peer, "local acceptance id=" + id);
}

// Both ways to succeed meet here. The phase is Paired before the manager is stopped, so failures
// reported by then or later are ignored by the two failure handlers.
void MacDevicePairingController::completePairing(const Peer& peer, const std::string& reason) {
    setPairingPeer(peer);
    rememberPeer(peer);
    setIncomingPairingRequest(std::nullopt);
    setPhase(Phase::paired(peer));
    // isActive stays: the view's later invalidate() stops the manager once more.
    pairingManager().invalidate(reason);
    // A computer the user once removed from the device list shows again.
    if (collaborators_.storage) collaborators_.storage->unignoreDeviceIfNeeded(peer.id, std::nullopt);
}

void MacDevicePairingController::handleRemoteRejection(const std::string& id, const Peer& peer) {
    if (!exchangeState_->recordRemoteRejection(id, peer.id)) return;
    setPairingPeer(peer);
    rememberPeer(peer);
    // False marks the rejection as the other side's; respond() passes true. The candidate stays,
    // so pair() can invite it again.
    setPhase(Phase::rejected(peer, false));
}

void MacDevicePairingController::handleTransportFailure(const TransportFailure& failure) {
    // A finished pairing is not undone by trouble that is reported late.
    if (phase_.is<Phase::Paired>()) return;
    // The manager has stopped itself before it reported.
    isActive_ = false;
    // Candidate, known computers, request and pending invitations all go, as they belong to the
    // search that ended. With no candidate left, pair() starts a new search.
    setPairingPeer(std::nullopt);
    forgetAllPeers();
    setIncomingPairingRequest(std::nullopt);
    exchangeState_->resetPendingInvitations();
    setTransportFailure(failure);
    setPhase(Phase::failed(std::nullopt, displayMessage(failure)));
}

void MacDevicePairingController::handleMessageDeliveryFailure(const std::string& peerID, const std::string& message) {
    if (phase_.is<Phase::Paired>()) return;
    const auto known = peersByID_.find(peerID);
    // Looked up and copied before everything is cleared below, so the failure can still name the
    // computer. An id that is not remembered falls back to the candidate, which may itself be
    // absent.
    const std::optional<Peer> peer = known != peersByID_.end() ? std::optional(known->second) : pairingPeer_;
    // Unlike after a transport failure, the manager is still running here and has to be stopped
    // first.
    pairingManager().invalidate("pairing message delivery failure");
    isActive_ = false;
    setPairingPeer(std::nullopt);
    forgetAllPeers();
    setIncomingPairingRequest(std::nullopt);
    exchangeState_->resetPendingInvitations();
    setTransportFailure(std::nullopt);
    setPhase(Phase::failed(peer, message));
}

void MacDevicePairingController::handleVerificationCode(const std::string& invitationID, const std::string& peerID,
                                                        const std::string& code) {
    // Kept by invitation: a peer id is only a name, and another computer
    // claiming it runs a handshake, and gets a code, of its own. An
    // invitee's code comes before its prompt.
    if (!codes_.contains(invitationID) && codes_.size() >= kRememberedCodes) {
        auto dropped = codes_.begin();
        // A full map drops its first entry in map order, but passes over the code of the current
        // exchange, which may be on screen. Codes for other invitations cannot push it out.
        if (exchangeInvitationID_ && dropped->first == *exchangeInvitationID_) ++dropped;
        codes_.erase(dropped);
    }
    codes_.insert_or_assign(invitationID, Code{peerID, code});
    // Shows nothing yet if the code came ahead of its prompt: exchangeInvitationID_ does not name
    // it then. The code appears when handleInvitationReceived() sets the id and the phase.
    updateVerificationCode();
}

// -- State

void MacDevicePairingController::setPhase(Phase phase) {
    // Read before the phase is replaced, because the cleanup below depends on leaving a waiting
    // phase.
    const bool wasWaiting = isWaiting(phase_);
    const bool changed = !(phase_ == phase);
    phase_ = std::move(phase);
    // Once an exchange stops waiting its codes are void. Going from IncomingRequest to Pairing
    // does not come in here, so the invitee still sees the code after accepting.
    if (wasWaiting && !isWaiting(phase_)) {
        codes_.clear();
        exchangeInvitationID_.reset();
    }
    updateStateHash();
    updateVerificationCode();
    // Announced once everything that follows from the phase is stored.
    if (changed) announce(Property::phase);
}

// The hash is brought up to date before pairingPeer is announced, so a listener that reads both
// finds them in step.
void MacDevicePairingController::setPairingPeer(std::optional<Peer> peer) {
    const bool changed = pairingPeer_ != peer;
    pairingPeer_ = std::move(peer);
    updateStateHash();
    if (changed) announce(Property::pairingPeer);
}

// Announces even when the stored peer was equal, so listeners must not take this as proof of a
// difference.
void MacDevicePairingController::rememberPeer(const Peer& peer) {
    peersByID_.insert_or_assign(peer.id, peer);
    announce(Property::peersByID);
}

void MacDevicePairingController::forgetAllPeers() {
    peersByID_.clear();
    announce(Property::peersByID);
}

// Announces on every call, also when nothing was stored and nothing is set. The view model
// compares request ids for that reason and does not count announcements.
void MacDevicePairingController::setIncomingPairingRequest(std::optional<IncomingPairingRequest> request) {
    incomingPairingRequest_ = std::move(request);
    announce(Property::incomingPairingRequest);
}

void MacDevicePairingController::setTransportFailure(std::optional<TransportFailure> failure) {
    // Equal failures are not announced again, so callers may clear it without checking first.
    if (transportFailure_ == failure) return;
    transportFailure_ = std::move(failure);
    announce(Property::transportFailure);
}

void MacDevicePairingController::updateStateHash() {
    // The phase's hash as a decimal number, followed by the candidate's description. In Discovery
    // with no candidate the text is that number and then nil; finding a computer replaces the nil
    // with its fields.
    auto hash = std::to_string(std::hash<Phase>{}(phase_)) + peerDescription(pairingPeer_);
    if (stateHash_ == hash) return;
    stateHash_ = std::move(hash);
    announce(Property::stateHash);
}

void MacDevicePairingController::updateVerificationCode() {
    const Peer* about = phase_.peer();
    std::optional<std::string> code;
    const auto shown = exchangeInvitationID_ ? codes_.find(*exchangeInvitationID_) : codes_.end();
    // A code shows if the phase waits, the code belongs to the current invitation, and it was
    // reported for the peer the phase is about. For example, a code stored for invitation B stays
    // hidden while A is current, even if both name the same peer id.
    if (isWaiting(phase_) && about && shown != codes_.end() && shown->second.peerID == about->id) code = shown->second.code;
    if (verificationCode_ == code) return;
    verificationCode_ = std::move(code);
    announce(Property::verificationCode);
}

} // namespace Wexlo

std::size_t std::hash<Wexlo::MacDevicePairingController::Phase>::operator()(
    const Wexlo::MacDevicePairingController::Phase& phase) const noexcept {
    using Phase = Wexlo::MacDevicePairingController::Phase;
    WexFoundation::Hasher hasher;
    // The alternative's index goes in first, so Pairing and Paired with the same peer give
    // different input to the hash. Discovery has no data and is told apart by its index alone.
    hasher.combine(phase.value().index());
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Phase::Rejected>) {
                // Includes who rejected, so a local and a remote rejection of the same peer differ
                // in the state hash as well.
                hasher.combine(value.peer, value.rejectedLocally);
            } else if constexpr (std::is_same_v<T, Phase::Failed>) {
                hasher.combine(value.peer, value.message);
            } else if constexpr (!std::is_same_v<T, Phase::Discovery>) {
                hasher.combine(value.peer);
            }
        },
        phase.value());
    return hasher.finalize();
}
