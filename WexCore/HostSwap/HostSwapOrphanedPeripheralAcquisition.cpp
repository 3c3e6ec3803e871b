/*
 * Re-pairs one headset in a task and reports the outcome on the main queue. pair() starts the
 * task, which runs repair(): wait for the pairing slot, pair, restore the name, give the slot
 * back. The result then hops to the main queue, where invalidate() also runs, so a stop either
 * comes before the completion and silences it or comes after and finds no task.
 */
#include "WexCore/HostSwap/HostSwapOrphanedPeripheralAcquisition.hpp"

#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>

namespace WexCore {

using Orphan = HostSwapOrphanedPeripheralAcquisition;
using platform::dispatch::mainQueue;

// The private tag leaves make() as the way in, so a shared_ptr owns the object, as
// shared_from_this() in pair() needs.
std::shared_ptr<Orphan> Orphan::make(WCBluetoothAddress address, std::optional<std::string> name,
                                     HostSwapTransferHardware hardware,
                                     std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> acquisitionCoordinator) {
    return std::make_shared<Orphan>(PrivateTag{}, std::move(address), std::move(name), std::move(hardware),
                                    std::move(acquisitionCoordinator));
}

// name_ is worked out from the member address_, which is declared first and so already set; the
// parameter has been moved from by then.
Orphan::HostSwapOrphanedPeripheralAcquisition(PrivateTag, WCBluetoothAddress address, std::optional<std::string> name,
                                              HostSwapTransferHardware hardware,
                                              std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> acquisitionCoordinator)
    : address_(std::move(address)), name_(normalizedPeripheralName(name, address_)), hardware_(std::move(hardware)),
      logger_(CoreDiskLog::hostSwap().prefixed("Orphan(<address redacted>)")),
      coordinator_(std::move(acquisitionCoordinator)) {}

void Orphan::pair(Completion completion) {
    WEX_ASSERT_ON_QUEUE(mainQueue());
    if (hasStarted_) return;
    hasStarted_ = true;
    logger_.log("Initiating re-acquisition");
    // The task holds the object until it ends.
    pairingTask_ = WexFoundation::Task<void>::start(
        [self = shared_from_this(), completion = std::move(completion)](std::stop_token stop) {
            const bool paired = self->repair(stop);
            // pair() itself runs on the main queue, so this block cannot run before pairingTask_
            // has been assigned.
            mainQueue().async([self, completion, paired, stop] {
                if (stop.stop_requested()) return;  // invalidated: no completion
                self->pairingTask_.reset();
                if (paired) completion(std::nullopt);
                else completion(PairingError(WexFoundation::LocalizedStrings::locErrorFailedToConnectAccessory()));
            });
        });
}

void Orphan::invalidate() {
    WEX_ASSERT_ON_QUEUE(mainQueue());
    // There is nothing to stop before pair() or after the completion. hasStarted_ stays set, so a
    // pair() after a stop does nothing.
    if (!pairingTask_) return;
    pairingTask_->cancel();
    pairingTask_.reset();
}

bool Orphan::repair(std::stop_token stop) {
    // Only a six-byte address names a headset; anything else fails, never read past.
    if (address_.dataRepresentation().size() != 6) return false;
    const WexBase::UUID token;
    const std::string operationID = "recovery-" + WexBase::UUID().uuidString();
    // False also when granted in the same turn as a stop: the slot is then given back already.
    if (!coordinator_->acquire(token, operationID, stop)) return false;
    bool succeeded = false;
    const auto logger = logger_;
    const bool paired = hardware_.pair(
        address_, {.pin = [logger](const std::string&) { logger.log("PIN code entry requested (<redacted>)"); }}, stop);
    // A stop that arrives during pairing makes the result false even when the hardware reports
    // success, and skips the name.
    if (paired && !stop.stop_requested()) {
        succeeded = true;
        if (name_) {
            // Advisory: a name that does not take does not undo the pairing.
            const bool verified = restorePeripheralName(*name_, address_, hardware_, stop);
            logger_.log(fmt::format("Recovery name restoration verified={}", verified));
        }
    }
    // Given back after the name is restored, so the slot also covers the renaming.
    coordinator_->release(token);
    return succeeded;
}

} // namespace WexCore
