#pragma once

// One Host Swap transfer of one headset, on one side. The sending side
// captures the headset's name and removes this computer's pairing; the
// receiving side pairs it (up to three retries), reports a PIN request and
// restores the captured name. The caller (the user interface) mirrors the
// other computer's states into it and finishes it.
//
// GUARANTEES
// - Bound to the main queue: every operation but the two blocking ones is
//   called there, and so is the delegate. State changes are logged and told
//   only when the state really changes.
// - releaseLocalPeripheral() and acquireLocalPeripheral() block their caller
//   (a pool task, never the main queue) and hop to the main queue for every
//   check and state change, so cancel(), updateState() and finish() take
//   effect at the next check: a stopped operation answers `cancelled`.
// - Every acquisition takes the process's pairing slot and gives it back.
// - PIN codes and compared numbers are never logged; they reach only the
//   state's payload.
// - A numeric comparison waits for answerNumericComparison(); the answer
//   goes to the pairing once. An attempt that ends, or an operation that
//   finishes, first answers no for the user.
// - Finished once: afterwards every operation is a no-op and the blocking
//   ones answer `cancelled`.
//
//   auto operation = HostSwapTransferOperation::make({.action = HostSwapTransferAction::send, ...}, pairingSlot);
//   mainQueue().async([=] { operation->prepareForTransaction(); });
//   auto name = operation->releaseLocalPeripheral(stop);     // on a pool task

#include "WexCore/HostSwap/HostSwapPeripheralAcquisitionCoordinator.hpp"
#include "WexCore/HostSwap/HostSwapTransferAction.hpp"
#include "WexCore/HostSwap/HostSwapTransferHardware.hpp"
#include "WexCore/HostSwap/HostSwapTransferOperationDelegate.hpp"
#include "WexCore/HostSwap/ModernHostSwapTransferState.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include "WexBase/Date.hpp"
#include "WexBase/UUID.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

namespace WexCore {

class HostSwapTransferOperation final : public std::enable_shared_from_this<HostSwapTransferOperation> {
    struct PrivateTag {};

public:
    struct Parameters {
        std::optional<std::string> id;  // a fresh UUID text when absent
        WexBase::UUID notificationID;
        HostSwapTransferAction action = HostSwapTransferAction::send;
        WexFoundation::Device localHostDevice;
        std::string remoteHostID;
        WexFoundation::Device remoteHostDevice;
        WexFoundation::Device peripheralDevice;
        HostSwapTransferHardware hardware;
        std::weak_ptr<HostSwapTransferOperationDelegate> delegate;
    };
    // The captured name, or the failure.
    using ReleaseResult = std::variant<std::optional<std::string>, HostSwapTransferOperationError>;

    static constexpr int maximumLocalAcquisitionRetryCount = 3;

    // Logs "🏁 Created at <time>, localAction=Send|Receive"; the delegate is
    // not told of the initial state. Acquisitions wait for the process's
    // pairing slot (non-null).
    static std::shared_ptr<HostSwapTransferOperation> make(
        Parameters parameters, std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> acquisitionCoordinator);
    HostSwapTransferOperation(PrivateTag, Parameters parameters,
                              std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> acquisitionCoordinator);
    ~HostSwapTransferOperation();

    // --- Main queue.
    void prepareForTransaction();
    void updateState(ModernHostSwapTransferState state);
    void confirmRemoteAcquisition();
    void cancel();
    void finish(ModernHostSwapTransferState state, std::optional<HostSwapTransferOperationError> error);
    // The user's answer to the comparison the state shows
    // (LocalDeviceNumericComparison); false when none waits.
    bool answerNumericComparison(bool accepted);

    // --- Blocking, off the main queue.
    ReleaseResult releaseLocalPeripheral(std::stop_token stop = {});
    // None on success.
    std::optional<HostSwapTransferOperationError> acquireLocalPeripheral(std::optional<std::string> name,
                                                                          std::stop_token stop = {});

    // --- Reads, on the main queue.
    const std::string& id() const { return id_; }
    const WexBase::UUID& notificationID() const { return notificationID_; }
    HostSwapTransferAction action() const { return action_; }
    const WexFoundation::Device& localHostDevice() const { return localHostDevice_; }
    const std::string& remoteHostID() const { return remoteHostID_; }
    const WexFoundation::Device& remoteHostDevice() const { return remoteHostDevice_; }
    const WexFoundation::Device& peripheralDevice() const { return peripheralDevice_; }
    const WCBluetoothAddress& peripheralAddress() const { return peripheralAddress_; }
    std::shared_ptr<HostSwapTransferOperationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<HostSwapTransferOperationDelegate> delegate) { delegate_ = std::move(delegate); }
    const ModernHostSwapTransferState& state() const { return state_; }
    bool isCancelled() const { return isCancelled_.load(); }
    bool isFinished() const { return isFinished_.load(); }
    bool hasReleasedLocalPeripheral() const { return hasReleasedLocalPeripheral_; }
    const std::optional<std::string>& releasedPeripheralName() const { return releasedPeripheralName_; }
    bool hasConfirmedRemoteAcquisition() const { return hasConfirmedRemoteAcquisition_; }
    // Seconds from creation to the finish (or now); never negative.
    double duration() const;
    // A send whose local release succeeded and whose remote acquisition nobody confirmed.
    bool needsOrphanedPeripheralReacquisition() const;
    WexFoundation::Device peripheralDeviceAfterTransfer() const;
    // "HostSwapTransferOperation(<id>, sending to <peer>)" or "..., receiving from <peer>)".
    std::string description() const;
    std::string debugDescription() const { return description(); }

private:
    void setState(ModernHostSwapTransferState state);
    // Also off the main queue: a check that changes nothing needs no turn of it.
    bool isStopped(const std::stop_token& stop) const { return isFinished_ || isCancelled_ || stop.stop_requested(); }
    bool hasUsableAddress() const { return peripheralAddress_.dataRepresentation().size() == 6; }
    std::optional<HostSwapTransferOperationError> acquireHoldingSlot(const std::optional<std::string>& name,
                                                                      const std::stop_token& stop);

    const std::string id_;
    const WexFoundation::DiskLog logger_;
    const HostSwapTransferHardware hardware_;
    const WexBase::Date creationDate_;
    const WexBase::UUID notificationID_;
    const HostSwapTransferAction action_;
    const WexFoundation::Device localHostDevice_;
    const std::string remoteHostID_;
    const WexFoundation::Device remoteHostDevice_;
    const WexFoundation::Device peripheralDevice_;
    const WCBluetoothAddress peripheralAddress_;
    const std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> coordinator_;

    // Touched on the main queue only.
    std::weak_ptr<HostSwapTransferOperationDelegate> delegate_;
    std::optional<WexBase::Date> completionDate_;
    ModernHostSwapTransferState state_;
    // Written on the main queue; the blocking steps' checks read them anywhere.
    std::atomic<bool> isCancelled_{false};
    std::atomic<bool> isFinished_{false};
    bool hasReleasedLocalPeripheral_ = false;
    std::optional<std::string> releasedPeripheralName_;
    bool hasConfirmedRemoteAcquisition_ = false;
    // The answer the pairing waits for while the state asks the user to compare.
    std::function<void(bool)> pendingComparison_;
};

} // namespace WexCore
