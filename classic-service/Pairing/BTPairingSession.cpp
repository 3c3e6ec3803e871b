/*
 * Takes one client through a pairing: an optional search, the pairing itself, the PIN or
 * confirmation exchange, and a teardown that ends the session for good. pairDeviceWith() only
 * passes the request to the server; the pairing starts in beginPairing(). Success, failure and the
 * client's own invalidation all go through invalidateWithPolicy(), which closes the link if the
 * policy asks for it, then finalizes and tells the client. Entry points move to the main queue
 * before touching state, so the private steps rely on already being there.
 */
#include "classic-service/Pairing/BTPairingSession.hpp"

#include "classic-service/Pairing/BTPairingDiscovery.hpp"
#include "classic-service/Peers/IOBluetoothDevice.hpp"
#include "classic-service/Peers/WexloCBClassicManagerWrapper.hpp"
#include "classic-service/Server/BTClassicXPCServer.hpp"

#include "WexClassic/Records/LogPrivacy.hpp"
#include "WexClassic/Subsystem.hpp"
#include "WexBase/UUID.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>

namespace ClassicPeerAgent {

using platform::bluetooth::classic::InquiryStatus;
using platform::bluetooth::classic::PairingStartError;
using platform::bluetooth::classic::PairingStatus;
using platform::dispatch::mainQueue;
using Policy = BTPairingSession::InvalidationPolicy;

namespace {

std::string_view boolText(bool value) { return value ? "true" : "false"; }

// Errors reach the client under the classic subsystem's domain, code 0, the
// message as the failure reason.
WexFoundation::CodableError pairingError(const std::string& message) {
    // The message is passed twice, once inside the full description and once alone as the reason.
    return WexFoundation::CodableError(WexClassic::subsystemName(), 0,
                                       "The operation couldn\u2019t be completed. " + message, message);
}

// Both count from the start of the teardown. The maximum ends it even while the device is still
// connected; the minimum holds it open even when the link is already down.
struct Deadlines {
    std::chrono::seconds minimum;
    std::chrono::seconds maximum;
};

// The minimum matters for cancellationQuarantine alone: disconnectUntilSettled ends as soon as the
// link is down, so its 5 s is purely an upper limit.
Deadlines deadlinesOf(Policy policy) {
    switch (policy) {
    case Policy::none: break;
    case Policy::disconnectUntilSettled: return {std::chrono::seconds(5), std::chrono::seconds(5)};
    // Its end is the longest a client's invalidateWith waits for.
    case Policy::cancellationQuarantine: return {std::chrono::seconds(30), WexClassic::kPairingSessionLongestTeardown};
    }
    return {std::chrono::seconds(0), std::chrono::seconds(0)};
}

// Asks the stack to drop the device's link: `sent`, or notFound without a
// server or when the device is gone.
ConnectionCancel closeConnection(const std::shared_ptr<BTClassicXPCServer>& server, const IOBluetoothDevice& device) {
    return server && server->peerBackend()->disconnect(device.peer().path) ? ConnectionCancel::sent
                                                                            : ConnectionCancel::notFound;
}

} // namespace

std::string_view BTPairingSession::caseName(InvalidationPolicy policy) {
    switch (policy) {
    case Policy::none: return "none";
    case Policy::disconnectUntilSettled: return "disconnectUntilSettled";
    case Policy::cancellationQuarantine: return "cancellationQuarantine";
    }
    // Reached for a value outside the enumeration, since each case above returns.
    return "none";
}

std::shared_ptr<BTPairingSession> BTPairingSession::init(const std::shared_ptr<BTClassicXPCServer>& server) {
    return std::make_shared<BTPairingSession>(PrivateTag{}, server);
}

BTPairingSession::BTPairingSession(PrivateTag, const std::shared_ptr<BTClassicXPCServer>& server)
    : logger_(WexClassic::subsystemName(), "BTPairingSession"), id_(WexBase::UUID().uuidString()), server_(server) {}

// A session dropped before its teardown finished still stops its pairing here.
BTPairingSession::~BTPairingSession() {
    if (currentPairing_) currentPairing_->stop();
}

std::string BTPairingSession::makePINCode() {
    std::string pin;
    while (pin.size() < 4) {
        // Bytes from 250 up are drawn again, so each digit is uniform.
        for (const auto byte : platform::crypto::randomBytes(8)) {
            // 250 is 25 times 10, so bytes 0 to 249 give each digit 25 chances; taking all 256
            // would favour 0 to 5. Byte 137 gives 7, while 252 is skipped. The size test stops at
            // four digits when more of the 8 bytes would do, and the outer loop draws again when
            // too few did.
            if (byte < 250 && pin.size() < 4) pin.push_back(static_cast<char>('0' + byte % 10));
        }
    }
    return pin;
}

// Returns true when the work was queued and the caller must return at once; the queued work then
// calls the same method again on the main queue. False means the caller is already there and goes
// on. The strong hold keeps the session alive until the client's request has been handled.
bool BTPairingSession::movedToMain(std::function<void(BTPairingSession&)> work) {
    const auto main = mainQueue();
    if (main.isCurrent()) return false;
    main.async([self = shared_from_this(), work = std::move(work)] { work(*self); });
    return true;
}

// The variant for the pairing's reports: a report does not keep the session alive and is dropped
// if the session is gone by then.
bool BTPairingSession::movedToMainWeakly(std::function<void(BTPairingSession&)> work) {
    const auto main = mainQueue();
    if (main.isCurrent()) return false;
    main.async([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
    return true;
}

// The server is held weakly, so callers have to handle null.
std::shared_ptr<BTClassicXPCServer> BTPairingSession::server() const { return server_.lock(); }

// --- The client's operations

void BTPairingSession::isValidWith(WexClassic::Reply<bool> reply) {
    if (movedToMain([reply](auto& self) { self.isValidWith(reply); })) return;
    // Turns false when a teardown begins, not when it ends.
    reply(isValid_);
}

void BTPairingSession::activateWith(std::shared_ptr<WexClassic::BluetoothPairingDelegateProtocol> delegate,
                                    bool enableDiscovery) {
    if (movedToMain([delegate, enableDiscovery](auto& self) { self.activateWith(delegate, enableDiscovery); })) return;
    isDiscoveryEnabled_ = enableDiscovery;
    if (!isValid_) logger_.fault("Attempted to activate an invalidated session!");
    // While a delegate is set, another call neither replaces it nor starts a second search.
    if (delegate_) return;
    delegate_ = std::move(delegate);
    logger_.debug("activate(with:enableDiscovery:)");
    if (!enableDiscovery) return;
    auto& search = discovery();
    // The handler is stored in an object the session owns, so a strong capture would be a cycle.
    // Records are kept by address for lookUpDevice(), and a device found again overwrites its
    // older record.
    search.deviceFound = [weak = weak_from_this()](const Record& record) {
        auto self = weak.lock();
        if (!self) return;
        self->discoveredDevices_[record.address] = record;
        if (self->delegate_) self->delegate_->bluetoothPairingFoundPairableDevice(record);
    };
    // A failed inquiry is reported but does not invalidate the session, so the client can still
    // ask to pair an address it knows.
    search.inquiryFailed = [weak = weak_from_this()](InquiryStatus status) {
        auto self = weak.lock();
        if (!self || !self->delegate_) return;
        self->delegate_->bluetoothPairingFailedWith(
            pairingError(fmt::format("Inquiry failed with error code {}.", rawValue(status))));
    };
    // Both handlers are set first, because activate() can call inquiryFailed before it returns.
    search.activate();
}

void BTPairingSession::pairDeviceWith(const WexFoundation::WCBluetoothAddress& address) {
    if (movedToMain([address](auto& self) { self.pairDeviceWith(address); })) return;
    // A refused request is only logged; the client gets no error for it.
    if (!isValid_ || isInvalidating_) {
        logger_.error(fmt::format("Session {} received a pairing request after invalidation", id_));
        return;
    }
    logger_.debug(fmt::format("Session {} requested pairing for {}", id_,
                              WexClassic::privateAddress(address.dataRepresentation())));
    // The search ends before pairing is requested, so no further found devices are reported to the
    // client.
    if (isDiscoveryEnabled_) discovery().invalidate();
    if (auto owner = server()) owner->requestPairing(shared_from_this(), address.dataRepresentation());
}

void BTPairingSession::invalidateWith(WexClassic::Reply<> reply) {
    if (movedToMain([reply](auto& self) { self.invalidateWith(reply); })) return;
    // Without a pairing the teardown finishes in this turn and the reply follows at once. With
    // one, and a device the stack still knows, the reply waits for the quarantine to end, which
    // takes at least 30 s.
    invalidateWithPolicy(currentPairing_ ? Policy::cancellationQuarantine : Policy::none, std::move(reply));
}

void BTPairingSession::invalidate() {
    if (movedToMain([](auto& self) { self.invalidate(); })) return;
    invalidateWithPolicy(currentPairing_ ? Policy::cancellationQuarantine : Policy::none, {});
}

// --- The pairing

BTPairingDiscovery& BTPairingSession::discovery() {
    if (!discovery_) discovery_ = BTPairingDiscovery::make(server());
    return *discovery_;
}

// Prefers the record found by the search; otherwise asks the backend and keeps the answer for next
// time. Empty when the server is gone, the device is unknown or no record can be made.
std::optional<BTPairingSession::Record> BTPairingSession::lookUpDevice(const WexBase::Data& address) {
    if (const auto found = discoveredDevices_.find(address); found != discoveredDevices_.end()) return found->second;
    const auto owner = server();
    if (!owner) return std::nullopt;
    logger_.debug("Discovered device not found with address " + WexClassic::privateAddress(address) + ", fetching...");
    const auto device = IOBluetoothDevice::wexlo_deviceWithAddressData(owner->peerBackend(), address);
    if (!device) {
        logger_.error("Couldn't construct IOBluetoothDevice for address " + WexClassic::privateAddress(address));
        return std::nullopt;
    }
    auto record = owner->integration()->manager()->deviceDataForDevice(*device);
    if (record) discoveredDevices_[address] = *record;
    return record;
}

// Looks the device up afresh at each call, so that paired and connected show the present state.
// Empty until currentPairing_ is set, which lets a teardown before that point skip the link
// handling.
std::optional<IOBluetoothDevice> BTPairingSession::pairingDeviceNow() const {
    const auto owner = server();
    if (!currentPairing_ || !pairingAddress_ || !owner) return std::nullopt;
    return IOBluetoothDevice::wexlo_deviceWithAddressData(owner->peerBackend(), *pairingAddress_);
}

void BTPairingSession::beginPairing(const WexBase::Data& address) {
    if (movedToMain([address](auto& self) { self.beginPairing(address); })) return;
    const auto owner = server();
    // A request that cannot be served ends the session. That includes a second one while a pairing
    // is running, which cancels the running pairing too.
    if (!isValid_ || isInvalidating_ || currentPairing_ || !owner) return invalidate();
    pairingAddress_ = address;
    auto record = lookUpDevice(address);
    if (!record) {
        logger_.fault("Couldn't find the device");
        // No link was opened yet, so there is nothing to close and the client hears of the failure
        // in this turn.
        return failWith("Couldn't find the specified device.", Policy::none);
    }
    const auto device = IOBluetoothDevice::wexlo_deviceWithAddressData(owner->peerBackend(), address);
    if (!device) {
        logger_.fault("Failed to construct IOBluetoothDevice");
        return failWith("Failed to instantiate device.", Policy::none);
    }
    // Without a pairing backend the result is null, handled like a backend that makes no pairing.
    auto pairing = owner->pairingBackend() ? owner->pairingBackend()->pairWithDevice(device->peer().path) : nullptr;
    if (!pairing) {
        logger_.fault("Failed to construct IOBluetoothDevicePair");
        return failWith("Failed to instantiate pair.", Policy::none);
    }
    // Kept as the fallback for devicePairingFinished(), in case no fresh record can be made then.
    pairingDevice_ = std::move(record);
    pairing->setDelegate(weak_from_this());
    // Set before start(), since the report methods ignore calls while it is empty and the failure
    // path below needs it to find the device and close its link.
    currentPairing_ = std::move(pairing);
    try {
        currentPairing_->start();
    } catch (const PairingStartError& error) {
        return failWith(fmt::format("Pairing failed to start with error code {}.", rawValue(error.status())),
                        Policy::disconnectUntilSettled);
    }
    logger_.debug(fmt::format("Session {} started IOBluetoothDevicePair for {}; isPaired={}, isConnected={}", id_,
                              WexClassic::privateAddress(address), boolText(device->peer().paired),
                              boolText(device->isConnected())));
}

// The error is told as a completion, so the client hears it once the teardown is over. The
// delegate is copied now because finalize() clears the member before completions run.
void BTPairingSession::failWith(const std::string& message, InvalidationPolicy policy) {
    invalidateWithPolicy(policy, [error = pairingError(message), delegate = delegate_] {
        if (delegate) delegate->bluetoothPairingFailedWith(error);
    });
}

// --- The pairing's calls

void BTPairingSession::devicePairingStarted() {
    if (movedToMainWeakly([](auto& self) { self.devicePairingStarted(); })) return;
    if (currentPairing_) logger_.debug("devicePairingStarted(_:)");
}

void BTPairingSession::devicePairingConnecting() {
    if (movedToMainWeakly([](auto& self) { self.devicePairingConnecting(); })) return;
    if (currentPairing_) logger_.debug("devicePairingConnecting(_:)");
}

void BTPairingSession::deviceSimplePairingComplete(PairingStatus status) {
    if (movedToMainWeakly([status](auto& self) { self.deviceSimplePairingComplete(status); })) return;
    if (currentPairing_) logger_.debug("deviceSimplePairingComplete(_:status:)");
}

void BTPairingSession::devicePairingUserPasskeyNotification(const std::string& passkey) {
    if (movedToMainWeakly([passkey](auto& self) { self.devicePairingUserPasskeyNotification(passkey); })) return;
    if (!currentPairing_) return;
    logger_.debug("devicePairingUserPasskeyNotification(_:passkey:) <private>");
    // The user types it on the device, as a PIN.
    if (delegate_) delegate_->bluetoothPairingRequiresPINCodeEntryWith(passkey);
}

void BTPairingSession::devicePairingPINCodeRequest() {
    if (movedToMainWeakly([](auto& self) { self.devicePairingPINCodeRequest(); })) return;
    if (!currentPairing_) return;
    logger_.debug("devicePairingPINCodeRequest(_:)");
    // Answered in every state, a teardown included.
    const auto pin = makePINCode();
    // The stack and the client get the same PIN: the client shows it for the user to type on the
    // device.
    currentPairing_->replyPINCode(pin);
    logger_.debug("Pin code: <private>");
    if (delegate_) delegate_->bluetoothPairingRequiresPINCodeEntryWith(pin);
}

void BTPairingSession::devicePairingUserConfirmationRequest(std::uint32_t numericValue) {
    if (movedToMainWeakly([numericValue](auto& self) { self.devicePairingUserConfirmationRequest(numericValue); })) {
        return;
    }
    if (!currentPairing_) return;
    logger_.debug(fmt::format("Session {} received user confirmation request; numericValue=<private>", id_));
    if (!isValid_ || isInvalidating_) {
        // Answered with a refusal instead of being ignored, so the stack is not left waiting.
        currentPairing_->replyUserConfirmation(false);
        logger_.debug(fmt::format("Session {} rejected a stale user confirmation request during teardown", id_));
        return;
    }
    if (!delegate_) {
        currentPairing_->replyUserConfirmation(false);
        logger_.debug(fmt::format("Session {} rejected a user confirmation request without a client", id_));
        return;
    }
    // The user compares the value with the device's: only they can tell a
    // device in the middle. A newer request stands for the older one.
    if (pendingConfirmation_) pendingConfirmation_->cancel();
    // Set before the delegate is called, so a client that answers at once finds a request waiting.
    // If no answer comes in time, the pairing is refused.
    pendingConfirmation_ = mainQueue().asyncAfter(confirmationTimeout, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->answerConfirmation(false, "unanswered");
    });
    delegate_->bluetoothPairingRequiresConfirmationOf(numericValue);
}

void BTPairingSession::confirmPairing(bool accepted) {
    if (movedToMain([accepted](auto& self) { self.confirmPairing(accepted); })) return;
    // Covers an answer that comes after the timeout or a teardown has already refused.
    if (!pendingConfirmation_) {
        logger_.debug(fmt::format("Session {} ignored a confirmation no request waits for", id_));
        return;
    }
    answerConfirmation(accepted, "the client's answer");
}

// The client, the timer and the teardown all answer through here. The first one clears the pending
// request, so the others find nothing and the stack gets one reply per request.
void BTPairingSession::answerConfirmation(bool accept, std::string_view why) {
    if (!pendingConfirmation_) return;
    pendingConfirmation_->cancel();
    pendingConfirmation_.reset();
    if (!currentPairing_) return;
    currentPairing_->replyUserConfirmation(accept);
    logger_.debug(
        fmt::format("Session {} replied to user confirmation request with accept={} ({})", id_, boolText(accept), why));
}

void BTPairingSession::devicePairingFinished(PairingStatus status) {
    if (movedToMainWeakly([status](auto& self) { self.devicePairingFinished(status); })) return;
    if (!currentPairing_) return;
    logger_.debug(fmt::format("Session {} pairing finished with error={}", id_, rawValue(status)));
    // The teardown already decides how the session ends, so a result that comes now must not queue
    // a second outcome for the client.
    if (!isValid_ || isInvalidating_) {
        logger_.debug(fmt::format("Session {} ignored a stale pairing completion during teardown", id_));
        return;
    }
    // The record as the stack sees the device now, else as it was found.
    std::optional<Record> record;
    if (const auto device = pairingDeviceNow(); device && server()) {
        record = server()->integration()->manager()->deviceDataForDevice(*device);
    }
    if (!record) record = pairingDevice_;
    if (!record) {
        logger_.fault("Reached pairing finished without a pairing device data. WHAT?!");
        return failWith("Pairing finished without device data.", Policy::disconnectUntilSettled);
    }
    if (status != PairingStatus::success) {
        // The client hears of the failure after the link is closed, or after 5 s if it stays up.
        return failWith(fmt::format("Pairing failed with error code {}.", rawValue(status)), Policy::disconnectUntilSettled);
    }
    // BlueZ's Pair answered success: the device is paired, even when the
    // device table (another bus connection) has not heard Paired change yet.
    record->isPaired = true;
    // Policy none leaves the new link up and finalizes in this turn. Record and delegate are
    // copied, because finalize() clears the members first.
    invalidateWithPolicy(Policy::none, [record = *record, delegate = delegate_] {
        if (delegate) delegate->bluetoothPairingFinishedFor(record);
    });
}

// --- Teardown

void BTPairingSession::invalidateWithPolicy(InvalidationPolicy policy, std::function<void()> completion) {
    // Queued before the state is looked at, so the completion runs whether the session is valid,
    // tearing down or already over.
    if (completion) invalidationCompletions_.push_back(std::move(completion));
    // A running teardown keeps its policy. If a client cancels while a failed pairing is being
    // drained with the 5 s limit, its reply simply comes with that drain's completions.
    if (isInvalidating_) return;
    if (!isValid_) return runCompletions();
    isValid_ = false;
    isInvalidating_ = true;
    // Has to come before finalize(), which releases the pairing that the refusal is sent through.
    answerConfirmation(false, "teardown");
    // The flag keeps discovery() from making a search just to stop it.
    if (isDiscoveryEnabled_) discovery().invalidate();
    const auto device = pairingDeviceNow();
    logger_.debug(fmt::format("Session {} invalidating; policy={}, isPaired={}, isConnected={}", id_, caseName(policy),
                              boolText(device && device->peer().paired), boolText(device && device->isConnected())));
    // With nothing to close the session finalizes right away, before this call returns.
    if (policy == Policy::none || !device) return finalize();
    currentPairing_->stop();
    if (device->isConnected()) {
        const auto result = closeConnection(server(), *device);
        // The qualifier is needed: inside the class, plain caseName finds just the member that
        // takes a policy.
        logger_.debug(fmt::format("Session {} requested initial disconnect; result={}", id_, ClassicPeerAgent::caseName(result)));
    }
    const auto now = mainQueue().clock().now();
    const auto deadlines = deadlinesOf(policy);
    // The first pass runs at once, so disconnectUntilSettled finishes in this turn if the link is
    // already down. A quarantine begun at 100 s has its minimum at 130 s.
    drainPass(policy, now + deadlines.minimum, now + deadlines.maximum);
}

// Checks the link, asks again for a disconnect if it is up, and repeats after drainInterval until
// the policy is satisfied. In a quarantine where the link drops after 3 s, passes go on until 30
// s, and a reconnect at 12 s is closed again. If the link is still up at 30 s, they continue until
// it drops or the maximum is reached.
void BTPairingSession::drainPass(InvalidationPolicy policy, platform::dispatch::Clock::TimePoint minimumDeadline,
                                 platform::dispatch::Clock::TimePoint maximumDeadline) {
    auto device = pairingDeviceNow();
    const bool connected = device && device->isConnected();
    // The result is not needed, because the next pass looks at the link again.
    if (connected) (void)closeConnection(server(), *device);
    const auto now = mainQueue().clock().now();
    const bool minimumReached = now >= minimumDeadline;
    const bool maximumReached = now >= maximumDeadline;
    // Uses the link state read before the disconnect request above, so a link closed by this pass
    // ends the drain in the next one, unless the maximum is reached now.
    const bool ends = policy == Policy::none || maximumReached ||
                      (policy == Policy::disconnectUntilSettled && !connected) ||
                      (policy == Policy::cancellationQuarantine && !connected && minimumReached);
    if (!ends) {
        // The weak hold lets the drain stop by itself if the session is destroyed between passes.
        mainQueue().asyncAfter(drainInterval, [weak = weak_from_this(), policy, minimumDeadline, maximumDeadline] {
            if (auto self = weak.lock()) self->drainPass(policy, minimumDeadline, maximumDeadline);
        });
        return;
    }
    device = pairingDeviceNow();
    logger_.debug(fmt::format("Session {} teardown drain completed; isPaired={}, isConnected={}, "
                              "minimumDeadlineReached={}, maximumDeadlineReached={}",
                              id_, boolText(device && device->peer().paired), boolText(device && device->isConnected()),
                              boolText(minimumReached), boolText(maximumReached)));
    finalize();
}

void BTPairingSession::finalize() {
    // The server lets go of the session here; it must last until the completions ran.
    const auto self = shared_from_this();
    if (!isInvalidating_) return runCompletions();
    // Read before the fields are cleared, since the lookup needs both the pairing and its address.
    const auto device = pairingDeviceNow();
    logger_.debug(fmt::format("Session {} finalized; address={}, isPaired={}, isConnected={}", id_,
                              pairingAddress_ ? WexClassic::privateAddress(*pairingAddress_) : "<none>",
                              boolText(device && device->peer().paired), boolText(device && device->isConnected())));
    // Detached so the pairing sends no more reports here; one already queued for the main queue
    // finds currentPairing_ empty and returns.
    if (currentPairing_) currentPairing_->setDelegate({});
    currentPairing_.reset();
    pairingDevice_.reset();
    pairingAddress_.reset();
    delegate_.reset();
    // Cleared before the completions run, so one that invalidates the session again is answered at
    // once. isValid_ stays false, so the session cannot be used for another pairing.
    isInvalidating_ = false;
    // The server is told first, so it already knows the session is over when the client hears of
    // it.
    if (auto owner = server()) owner->sessionFinalized(self);
    runCompletions();
}

void BTPairingSession::runCompletions() {
    // Moved out first because a completion may invalidate again and add to the member, which would
    // upset a loop running over it. The clear() makes the moved-from vector surely empty.
    auto completions = std::move(invalidationCompletions_);
    invalidationCompletions_.clear();
    for (auto& completion : completions) completion();
}

} // namespace ClassicPeerAgent
