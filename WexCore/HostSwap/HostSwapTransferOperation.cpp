#include "WexCore/HostSwap/HostSwapTransferOperation.hpp"

#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "WexFoundation/Logging/DateFormats.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace WexCore {

using platform::dispatch::mainQueue;
using platform::dispatch::waitOnMain;
using Error = HostSwapTransferOperationError;
using State = ModernHostSwapTransferState;

void HostSwapTransferOperationDelegate::hostSwapTransferOperationRequestedCancellation(
    HostSwapTransferOperation& operation) {
    operation.finish(State::Cancelled{}, Error::cancelled());
}

std::shared_ptr<HostSwapTransferOperation> HostSwapTransferOperation::make(
    Parameters parameters, std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> acquisitionCoordinator) {
    return std::make_shared<HostSwapTransferOperation>(PrivateTag{}, std::move(parameters),
                                                       std::move(acquisitionCoordinator));
}

HostSwapTransferOperation::HostSwapTransferOperation(
    PrivateTag, Parameters p, std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> acquisitionCoordinator)
    : id_(p.id.value_or(WexBase::UUID().uuidString())),
      logger_(CoreDiskLog::hostSwap().prefixed(fmt::format("Operation({} peer={})", LodoFoundation::shortID(id_),
                                                           LodoFoundation::shortID(p.remoteHostID)))),
      hardware_(std::move(p.hardware)), creationDate_(WexBase::Date::now()), notificationID_(p.notificationID),
      action_(p.action), localHostDevice_(std::move(p.localHostDevice)), remoteHostID_(std::move(p.remoteHostID)),
      remoteHostDevice_(std::move(p.remoteHostDevice)), peripheralDevice_(std::move(p.peripheralDevice)),
      peripheralAddress_(peripheralDevice_.address),
      coordinator_(std::move(acquisitionCoordinator)),
      delegate_(std::move(p.delegate)) {
    logger_.log([&] {
        return fmt::format("🏁 Created at {}, localAction={}", WexFoundation::formattedTimeForLog(creationDate_),
                           WexCore::description(action_));
    });
}

HostSwapTransferOperation::~HostSwapTransferOperation() {
    const auto now = WexBase::Date::now();
    logger_.log([&] {
        return fmt::format("🏁 Operation destroyed at {} (duration={})", WexFoundation::formattedTimeForLog(now),
                           WexFoundation::formattedTimeInterval(now, creationDate_));
    });
}

void HostSwapTransferOperation::setState(State state) {
    WEX_ASSERT_ON_QUEUE(mainQueue());
    if (state == state_) return;
    state_ = std::move(state);
    logger_.log([&] { return "State: " + state_.debugDescription(); });
    if (auto delegate = delegate_.lock()) delegate->hostSwapTransferOperationDidChangeState(*this);
}

void HostSwapTransferOperation::prepareForTransaction() {
    if (isFinished_) return;
    if (action_ == HostSwapTransferAction::send) setState(State::WaitingForRemoteHostDeviceReleaseRequest{});
    else setState(State::RemoteHostReleasingDevice{});
}

void HostSwapTransferOperation::updateState(State state) {
    if (isFinished_) return;
    setState(std::move(state));
}

void HostSwapTransferOperation::confirmRemoteAcquisition() {
    WEX_ASSERT_ON_QUEUE(mainQueue());
    if (isFinished_) return;
    hasConfirmedRemoteAcquisition_ = true;
    setState(State::RemoteHostAcquiredDevice{});
}

void HostSwapTransferOperation::cancel() {
    WEX_ASSERT_ON_QUEUE(mainQueue());
    if (isFinished_ || isCancelled_) return;
    logger_.log("Local cancellation requested");
    // A delegate that takes the request over and does not finish leaves
    // isCancelled false: it decides when the operation ends.
    if (auto delegate = delegate_.lock()) delegate->hostSwapTransferOperationRequestedCancellation(*this);
    else finish(State::Cancelled{}, Error::cancelled());
}

void HostSwapTransferOperation::finish(State state, std::optional<Error> error) {
    WEX_ASSERT_ON_QUEUE(mainQueue());
    if (isFinished_) return;
    completionDate_ = WexBase::Date::now();
    if (error && error->isOperationCancelled) isCancelled_ = true;
    isFinished_ = true;
    // A comparison nobody will answer now: the pairing hears no at once.
    if (auto unanswered = std::exchange(pendingComparison_, nullptr)) unanswered(false);
    setState(std::move(state));
    if (auto delegate = delegate_.lock()) delegate->hostSwapTransferOperationDidFinish(*this, error);
}

bool HostSwapTransferOperation::answerNumericComparison(bool accepted) {
    WEX_ASSERT_ON_QUEUE(mainQueue());
    auto answer = std::exchange(pendingComparison_, nullptr);
    if (!answer) return false;
    logger_.log(fmt::format("Numeric comparison answered; accepted={}", accepted));
    answer(accepted);
    if (!isFinished_) setState(State::LocalDeviceAcquiring{});
    return true;
}

HostSwapTransferOperation::ReleaseResult HostSwapTransferOperation::releaseLocalPeripheral(std::stop_token stop) {
    const auto started = waitOnMain([&]() -> std::optional<Error> {
        if (isStopped(stop)) return Error::cancelled();
        if (action_ != HostSwapTransferAction::send) return Error::invalidRequest();
        // Only a six-byte address names a headset; anything else is refused, never read past.
        if (!hasUsableAddress()) return Error::invalidRequest();
        logger_.log("Starting local release");
        setState(State::LocalDeviceReleasing{});
        return std::nullopt;
    });
    if (started) return *started;

    const auto capturedName = normalizedPeripheralName(hardware_.readName(peripheralAddress_, stop), peripheralAddress_);
    // Kept (on the main queue) with the step that follows the read: the stop, or the unpair's result.
    const auto keepName = [&] {
        releasedPeripheralName_ = capturedName;
        logger_.log([&] {
            return fmt::format("Captured Bluetooth name before release; available={}", releasedPeripheralName_.has_value());
        });
    };
    if (isStopped(stop)) {
        waitOnMain(keepName);
        return Error::cancelled();
    }

    const bool unpaired = hardware_.unpair(peripheralAddress_, stop);
    return waitOnMain([&]() -> ReleaseResult {
        keepName();
        // Recorded before the stop check: once the pairing is gone the caller
        // must learn that the headset needs re-pairing, even when stopped here.
        if (unpaired) hasReleasedLocalPeripheral_ = true;
        if (isStopped(stop)) return Error::cancelled();
        if (unpaired) {
            setState(State::LocalDeviceReleased{});
            logger_.log("Local release completed");
            return releasedPeripheralName_;
        }
        logger_.errorLog("Local release failed");
        setState(State::LocalDeviceReleaseFailed{});
        // The error the receiving side shows: the other computer failed to disconnect.
        return Error::remoteReleaseFailed();
    });
}

std::optional<Error> HostSwapTransferOperation::acquireLocalPeripheral(std::optional<std::string> name,
                                                                      std::stop_token stop) {
    // Fixed fields and the stop flags: no turn of the main queue needed.
    if (isStopped(stop)) return Error::cancelled();
    if (action_ != HostSwapTransferAction::receive || !hasUsableAddress()) return Error::invalidRequest();

    const WexBase::UUID token;
    // False also when granted in the same turn as a stop: the slot is then given back already.
    if (!coordinator_->acquire(token, id_, stop)) return Error::cancelled();
    auto result = acquireHoldingSlot(name, stop);
    coordinator_->release(token);
    return result;
}

std::optional<Error> HostSwapTransferOperation::acquireHoldingSlot(const std::optional<std::string>& name,
                                                                  const std::stop_token& stop) {
    // The name comes from the other computer: made safe before it is set on the headset.
    auto desiredName = normalizedPeripheralName(name, peripheralAddress_);
    if (desiredName) desiredName = normalizedPeripheralName(sanitizedPeerPeripheralName(*desiredName), peripheralAddress_);

    // The start and the first attempt's check, in one turn of the main queue.
    if (waitOnMain([&] {
            if (isStopped(stop)) return true;
            setState(State::LocalDeviceAcquiring{});
            logger_.log("Starting local acquisition");
            return false;
        }))
        return Error::cancelled();

    const std::weak_ptr<HostSwapTransferOperation> weak = weak_from_this();
    HostSwapTransferHardware::Prompts prompts;
    // Runs on the main queue (the hardware's promise); the PIN goes to the state only.
    prompts.pin = [weak](const std::string& pin) {
        auto self = weak.lock();
        if (!self || self->isFinished_ || self->isCancelled_) return;
        self->logger_.log("Local acquisition requires PIN entry (<redacted>)");
        self->setState(State::LocalDevicePINCodeEntry{{pin}});
    };
    // The number goes to the state, the answer waits for the user.
    prompts.confirm = [weak](std::uint32_t passkey, std::function<void(bool)> answer) {
        auto self = weak.lock();
        if (!self || self->isFinished_ || self->isCancelled_) return answer(false);
        self->logger_.log("Local acquisition requires a numeric comparison (<redacted>)");
        if (auto earlier = std::exchange(self->pendingComparison_, std::move(answer))) earlier(false);
        self->setState(State::LocalDeviceNumericComparison{{fmt::format("{:06}", passkey)}});
    };

    enum class Outcome { stopped, acquired, exhausted, retry };
    for (int attempt = 0;; ++attempt) {
        const bool paired = hardware_.pair(peripheralAddress_, prompts, stop);
        // The attempt is over: a comparison it asked for has nobody to answer
        // (dropped in the main queue's next turn for this operation).
        const auto dropComparison = [&] {
            if (auto unanswered = std::exchange(pendingComparison_, nullptr)) unanswered(false);
        };
        if (paired && desiredName) {
            if (isStopped(stop)) {
                waitOnMain(dropComparison);
                return Error::cancelled();
            }
            const bool verified = restorePeripheralName(*desiredName, peripheralAddress_, hardware_, stop);
            // Advisory: a name that did not take does not undo the pairing.
            logger_.log(verified ? "Verified transferred peripheral name"
                                 : "Could not verify transferred peripheral name; preserving successful acquisition");
        }
        // The check after the attempt (after the name, when one was restored) and its outcome, in one turn.
        const auto outcome = waitOnMain([&] {
            dropComparison();
            if (isStopped(stop)) return Outcome::stopped;
            if (paired) {
                setState(State::LocalDeviceAcquired{});
                logger_.log("Local acquisition completed");
                return Outcome::acquired;
            }
            if (attempt == maximumLocalAcquisitionRetryCount) {
                setState(State::LocalDeviceAcquisitionFailed{});
                logger_.errorLog("Local acquisition exhausted all retries");
                return Outcome::exhausted;
            }
            return Outcome::retry;
        });
        if (outcome == Outcome::stopped) return Error::cancelled();
        if (outcome == Outcome::acquired) return std::nullopt;
        if (outcome == Outcome::exhausted) return Error::pairingFailed();

        logger_.errorLog(fmt::format("Local acquisition attempt failed, retrying ({}/{})", attempt + 1,
                                     maximumLocalAcquisitionRetryCount));
        if (attempt == 0) {
            logger_.log("Removing the local Bluetooth record before retrying acquisition");
            const bool removed = hardware_.unpair(peripheralAddress_, stop);
            logger_.log(fmt::format("Local Bluetooth record removal completed, success={}", removed));
        }
        // The finish check before a retry and the next attempt's check, in one turn.
        if (waitOnMain([&] {
                if (isFinished_ || isStopped(stop)) return true;
                setState(State::LocalDeviceAcquiring{});
                return false;
            }))
            return Error::cancelled();
    }
}

double HostSwapTransferOperation::duration() const {
    const auto end = completionDate_.value_or(WexBase::Date::now());
    return std::max(0.0, end.timeIntervalSince(creationDate_));
}

bool HostSwapTransferOperation::needsOrphanedPeripheralReacquisition() const {
    return action_ == HostSwapTransferAction::send && hasReleasedLocalPeripheral_ && !hasConfirmedRemoteAcquisition_;
}

WexFoundation::Device HostSwapTransferOperation::peripheralDeviceAfterTransfer() const {
    auto device = peripheralDevice_;
    if (action_ == HostSwapTransferAction::receive) {
        device.source = WexFoundation::DeviceSource::local();
        device.counterpartId = localHostDevice_.id;
        device.isConnectedToHost = true;
    } else {
        device.source = WexFoundation::DeviceSource::nearbyHost(remoteHostDevice_.id);
        device.counterpartId = remoteHostDevice_.id;
        device.isConnectedToHost = false;
    }
    return device;
}

std::string HostSwapTransferOperation::description() const {
    return fmt::format("HostSwapTransferOperation({}{}{})", LodoFoundation::shortID(id_),
                       action_ == HostSwapTransferAction::send ? ", sending to " : ", receiving from ",
                       LodoFoundation::shortID(remoteHostID_));
}

} // namespace WexCore
