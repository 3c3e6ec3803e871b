#pragma once

// Pairs a classic device with this computer through a pairing session of the
// classic service: asks the classic client for a session, activates it with
// itself as the session's delegate, sends the pair request, and forwards the
// session's reports to its own delegate.
//
// GUARANTEES
// - Every report (found, started, finished, failed, PIN code, confirmation)
//   reaches the delegate on the main queue; the delegate is held weakly and
//   looked up when the report runs. PIN codes and compared values come only
//   from the verified service (the bus layer refuses anyone else) and are
//   never logged.
// - A numeric comparison is the user's to decide: the delegate answers, once;
//   no delegate, the default implementation or an answer dropped unanswered
//   all answer no.
// - One activation at a time: while it runs or after it succeeded, pair()
//   reuses its session. An activation started by activate() that failed makes
//   every pair() fail with its error until invalidate(); one started by
//   pair() is forgotten, so the next pair() tries afresh.
// - The blocking operations (pair(address, delegate), invalidateAndWait())
//   run off the main queue; every bus call they make has its deadline.
// - The fields shared with the background tasks sit behind one lock.
// - Released, the client invalidates its session.
//
//   auto pairing = BluetoothPairingClient::make(false, classicClient);
//   pairing->pair(address, delegate);        // throws when no session could be had
//   ...
//   pairing->invalidateAndWait();

#include "WexClassic/Device/BluetoothClassicDevice.hpp"
#include "WexClassic/Protocols/ClassicProtocols.hpp"
#include "WexFoundation/Base.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/UnfairLock.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace WexClassic {

class BluetoothClassicClient;
class BluetoothPairingSession;

// The user's answer to a numeric comparison, for the pairing session that
// asked. Any thread may answer; the first answer counts and later ones are
// ignored. Once every copy is gone unanswered, the answer is no.
class PairingConfirmationAnswer {
public:
    explicit PairingConfirmationAnswer(std::function<void(bool accepted)> send);
    void operator()(bool accepted) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class BluetoothPairingClientDelegate {
public:
    virtual ~BluetoothPairingClientDelegate() = default;
    virtual void pairingClientFoundPairableDevice(const BluetoothClassicDevice& device) = 0;
    virtual void pairingClientFoundBLEDeviceNotReadyToPair(const BluetoothClassicDevice& device) = 0;
    virtual void pairingClientStartedPairing(const BluetoothClassicDevice& device) = 0;
    virtual void pairingClientFinishedPairing(const BluetoothClassicDevice& device) = 0;
    virtual void pairingClientFailed(const std::string& description) = 0;
    // The code the user must enter on the device.
    virtual void pairingClientRequiresPINCodeEntry(const std::string& pinCode) = 0;
    // The device shows `passkey` (shown with six digits, leading zeros kept):
    // the user says whether this computer's value is the same. Never log it.
    // Without an answer the pairing ends refused; by default it is refused.
    virtual void pairingClientRequiresConfirmation(std::uint32_t passkey, PairingConfirmationAnswer answer);
};

class BluetoothPairingClient final : public std::enable_shared_from_this<BluetoothPairingClient> {
    struct PrivateTag {};

public:
    class PairingError : public WexFoundation::Error {
    public:
        explicit PairingError(std::string description) : Error(description), description_(std::move(description)) {}
        std::string errorDescription() const override { return description_; }
        // "Failed to create pairing session."
        static PairingError pairingSession() { return PairingError("Failed to create pairing session."); }

    private:
        std::string description_;
    };

    // Holds the classic client weakly.
    static std::shared_ptr<BluetoothPairingClient> make(bool proximityPairingOnly,
                                                        const std::shared_ptr<BluetoothClassicClient>& client);
    BluetoothPairingClient(PrivateTag, bool proximityPairingOnly, const std::shared_ptr<BluetoothClassicClient>& client);
    ~BluetoothPairingClient();

    BluetoothPairingClient(const BluetoothPairingClient&) = delete;
    BluetoothPairingClient& operator=(const BluetoothPairingClient&) = delete;

    const std::string& id() const { return id_; }
    std::shared_ptr<BluetoothPairingClientDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<BluetoothPairingClientDelegate>& delegate);

    // Sets the delegate and activates a session in the background (once: a
    // second call keeps the first one's discovery flag). A failure goes to
    // the delegate.
    void activate(const std::shared_ptr<BluetoothPairingClientDelegate>& delegate, bool enableDiscovery);
    // Sets the delegate, waits for an activated session (activating one
    // without discovery if there is none) and sends the pair request; the
    // outcome arrives through the delegate. Throws the activation's error,
    // or CancellationError when stop is requested meanwhile.
    void pair(const WexFoundation::WCBluetoothAddress& address,
              const std::shared_ptr<BluetoothPairingClientDelegate>& delegate, std::stop_token stop = {});
    // pair() in the background with the current delegate, cancelling an
    // earlier background pairing; a failure goes to the delegate.
    void pair(const WexFoundation::WCBluetoothAddress& address);
    void pair(const BluetoothClassicDevice& device);
    // Drops the session and the tasks at once; the service is told in the background.
    void invalidate();
    // Drops the tasks, waits for a running activation and tears its session
    // down, waiting for the service's confirmation (logged when missing).
    void invalidateAndWait();

private:
    using Session = std::shared_ptr<BluetoothPairingSession>;
    struct Activation {
        WexFoundation::Task<Session> task;
        std::uint64_t number;
    };
    class DelegateForwarder;

    Activation startActivation(bool enableDiscovery) WEX_REQUIRES(lock_);
    Session activate(bool enableDiscovery);
    Session lookUpSession();
    Session activatedSessionForPairing();
    void reportFailure(const std::string& description);
    template <class F>
    void forwardToDelegate(F&& report);

    void foundNotReadyToPair(const BluetoothClassicDeviceData& data);
    void foundPairable(const BluetoothClassicDeviceData& data);
    void started(const BluetoothClassicDeviceData& data);
    void finished(const BluetoothClassicDeviceData& data);
    void failed(const WexFoundation::CodableError& error);
    void requiresPINCode(const std::string& pinCode);
    void requiresConfirmation(std::uint32_t passkey, const std::weak_ptr<BluetoothPairingSession>& session);

    const platform::log::Logger logger_;
    const std::string id_;
    const std::weak_ptr<BluetoothClassicClient> client_;
    const bool proximityPairingOnly_;
    const platform::dispatch::DispatchQueue mainQueue_;

    mutable WexBase::UnfairLock lock_;
    Session session_ WEX_GUARDED_BY(lock_);
    std::optional<Activation> activationTask_ WEX_GUARDED_BY(lock_);
    std::optional<WexFoundation::Task<void>> compatibilityTask_ WEX_GUARDED_BY(lock_);
    std::weak_ptr<BluetoothPairingClientDelegate> delegate_ WEX_GUARDED_BY(lock_);
    std::uint64_t activations_ WEX_GUARDED_BY(lock_) = 0;
};

} // namespace WexClassic
