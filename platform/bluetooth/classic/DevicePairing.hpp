#pragma once

// One pairing of one classic device with this computer, and the requests the
// device makes while it pairs. The classic service drives it like this:
//
//   auto pairing = backend.pairWithDevice(device.path);   // none: no such device
//   pairing->setDelegate(session);
//   if (auto status = pairing->start(); status != 0) ...  // not started
//   ...                                                   // delegate calls follow
//   pairing->replyPINCode("0427");                        // to a PIN request
//   pairing->stop();                                      // cancels a running pairing
//
// GUARANTEES
// - Delegate calls may arrive on any thread (the receiver moves them to its
//   own queue); the delegate is held weakly.
// - start() never waits for the pairing: it answers 0 once the request is
//   sent, and the outcome arrives as exactly one devicePairingFinished.
// - Every request of the device (PIN, confirmation) is answered exactly once:
//   by the matching reply, by stop(), by the device or the stack cancelling
//   it, or refused when the pairing object is destroyed.
// - PINs, passkeys and compared values are never logged here.

#include <cstdint>
#include <memory>
#include <string>

namespace platform::bluetooth::classic {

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
    virtual void deviceSimplePairingComplete(std::int32_t status) = 0;
    // The pairing ended: 0 on success, else one of the status numbers below.
    virtual void devicePairingFinished(std::int32_t status) = 0;
};

// Status numbers of a pairing that ended without success, one per BlueZ
// error of Device1.Pair (BluezCallError's authentication codes,
// connectionAttemptFailed, alreadyExists, inProgress, notReady).
namespace pairingStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t authenticationFailed = 5;
inline constexpr std::int32_t authenticationCanceled = 6;
inline constexpr std::int32_t authenticationRejected = 7;
inline constexpr std::int32_t authenticationTimeout = 8;
inline constexpr std::int32_t connectionAttemptFailed = 4;
inline constexpr std::int32_t alreadyExists = 11;
inline constexpr std::int32_t inProgress = 12;
// Any other error reply, a lost bus, or the pairing's own time-out.
inline constexpr std::int32_t failed = 1;
// start() found no device, no adapter or no bus; or the adapter was
// switched off while pairing (`notReady`).
inline constexpr std::int32_t notReady = 3;
} // namespace pairingStatus

class DevicePairing {
public:
    virtual ~DevicePairing() = default;
    virtual void setDelegate(std::weak_ptr<DevicePairingDelegate> delegate) = 0;
    // Sends the pairing request; 0 once sent, else a status (the pairing is
    // then over and no devicePairingFinished follows).
    virtual std::int32_t start() = 0;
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
