#pragma once

// One pairing of one classic device with this computer, and the requests the
// device makes while it pairs. The classic service drives it like this:
//
//   auto pairing = backend.pairWithDevice(device.path);   // none: no such device
//   pairing->setDelegate(session);
//   pairing->start();                                     // throws PairingStartError
//   ...                                                   // delegate calls follow
//   pairing->replyPINCode("0427");                        // to a PIN request
//   pairing->stop();                                      // cancels a running pairing
//
// GUARANTEES
// - Delegate calls may arrive on any thread (the receiver moves them to its
//   own queue); the delegate is held weakly.
// - start() never waits for the pairing: it returns once the request is
//   sent, and the outcome arrives as exactly one devicePairingFinished; when
//   it throws, the pairing is over and no devicePairingFinished follows.
// - Every request of the device (PIN, confirmation) is answered exactly once:
//   by the matching reply, by stop(), by the device or the stack cancelling
//   it, or refused when the pairing object is destroyed.
// - PINs, passkeys and compared values are never logged here.

#include "WexBase/Error.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::bluetooth::classic {

// How a pairing ended, one case per BlueZ error of Device1.Pair
// (BluezCallError's authentication codes, connectionAttemptFailed,
// alreadyExists, inProgress, notReady). The raw values are the status
// numbers a pairing's client is told ("Pairing failed with error code 5."),
// so they never change.
enum class PairingStatus : std::int32_t {
    success = 0,
    // Any other error reply, a lost bus, or the pairing's own time-out.
    failed = 1,
    // The adapter was switched off while pairing.
    notReady = 3,
    connectionAttemptFailed = 4,
    authenticationFailed = 5,
    authenticationCanceled = 6,
    authenticationRejected = 7,
    authenticationTimeout = 8,
    alreadyExists = 11,
    inProgress = 12,
};

constexpr std::int32_t rawValue(PairingStatus status) { return static_cast<std::int32_t>(status); }
// The status of a raw value; none for a number that is no case.
std::optional<PairingStatus> pairingStatusFromRawValue(std::int32_t raw);
// "success", "authenticationFailed", ...
const char* name(PairingStatus status);

// Why DevicePairing::start() sent no pairing request. Each code has the raw
// value of the matching PairingStatus, the number the client is told.
class PairingStartError : public WexBase::Error {
public:
    enum class Code : std::int32_t {
        // The pairing could not be set up on the bus.
        failed = rawValue(PairingStatus::failed),
        // No such device, no powered adapter for it, or no bus.
        notReady = rawValue(PairingStatus::notReady),
        // start() was called before on this pairing.
        inProgress = rawValue(PairingStatus::inProgress),
    };

    explicit PairingStartError(Code code);

    Code code() const { return code_; }
    // The code as a pairing status.
    PairingStatus status() const { return static_cast<PairingStatus>(code_); }

private:
    Code code_;
};

class DevicePairingDelegate {
public:
    virtual ~DevicePairingDelegate() = default;
    virtual void devicePairingStarted() = 0;
    virtual void devicePairingConnecting() = 0;
    // The device wants a PIN code: answer with DevicePairing::replyPINCode.
    virtual void devicePairingPINCodeRequest() = 0;
    // Numeric comparison of a six-digit value: answer with
    // DevicePairing::replyUserConfirmation.
    virtual void devicePairingUserConfirmationRequest(std::uint32_t numericValue) = 0;
    // A PIN or passkey the user must type on the device, as text (a passkey
    // has six digits, leading zeros kept); sent once per value.
    virtual void devicePairingUserPasskeyNotification(const std::string& passkey) = 0;
    // Secure simple pairing of the link finished with this status.
    virtual void deviceSimplePairingComplete(PairingStatus status) = 0;
    // The pairing ended: success, or why not.
    virtual void devicePairingFinished(PairingStatus status) = 0;
};

class DevicePairing {
public:
    virtual ~DevicePairing() = default;
    virtual void setDelegate(std::weak_ptr<DevicePairingDelegate> delegate) = 0;
    // Sends the pairing request. Throws PairingStartError when it is not
    // sent (the pairing is then over and no devicePairingFinished follows).
    virtual void start() = 0;
    // Cancels a running pairing and refuses an unanswered request.
    virtual void stop() = 0;
    // Answers the outstanding PIN request; ignored when none is outstanding.
    virtual void replyPINCode(const std::string& pinCode) = 0;
    // Answers the outstanding confirmation request; ignored when none is.
    virtual void replyUserConfirmation(bool accept) = 0;
    // The device's object path ("/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF").
    virtual const std::string& devicePath() const = 0;
};

} // namespace platform::bluetooth::classic
