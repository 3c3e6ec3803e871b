#include "WexUI/HostSwap/HostSwapTransferDriver.hpp"

#include "WexCore/HostSwap/HostSwapOrphanedPeripheralAcquisition.hpp"
#include "WexCore/HostSwap/HostSwapPeripheralAcquisitionCoordinator.hpp"
#include "WexCore/HostSwap/HostSwapTransferOperation.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "WexBase/UUID.hpp"

#include <algorithm>
#include <map>

namespace WexUI {

namespace {

using WexCore::HostSwapTransferAction;
using WexCore::HostSwapTransferOperation;
using DriverError = WexCore::HostSwapTransferOperationError;
using DriverState = WexCore::ModernHostSwapTransferState;
using DriverKind = HostSwapTransferMessage::Kind;
using TransferReacquisition = HostSwapTransferProgress::Reacquisition;
using platform::dispatch::mainQueue;
using platform::dispatch::postToMain;
using platform::dispatch::waitOnMain;
using platform::dispatch::WhenOnMain;

// Where one side of a transfer stands between its steps.
enum class TransferStep {
    offered,             // sender: waits for the request
    awaitingRelease,     // receiver: waits for the released
    releasing,           // sender: the release runs
    awaitingAcquisition, // sender: waits for acquired or failed
    acquiring,           // receiver: the pairing runs
    ended,
};

// One side of one transfer. Touched on the main queue only.
struct TransferSide {
    std::shared_ptr<HostSwapTransferOperation> operation;
    std::string peerID;
    std::optional<std::string> peerName;
    std::string peripheralName;
    TransferStep step = TransferStep::offered;
    platform::dispatch::WorkItem deadline{[] {}};
    // Tells the user, a few seconds in, that the transfer still runs.
    platform::dispatch::WorkItem reminder{[] {}};
    bool reminded = false;
    // The Bluetooth work under way (the release, the acquisition or the undo
    // of a stopped pairing); cancelled when the transfer ends before it does.
    std::optional<WexFoundation::Task<void>> work;
    bool working = false;
    // The receiver was stopped while pairing: a pairing that took is undone.
    bool stoppedWhileAcquiring = false;
    // The released name, while the acquisition waits for an earlier,
    // stopped receive of the headset to end its Bluetooth work.
    std::optional<std::optional<std::string>> waitingForCleanup;
    std::optional<DriverError> error;
    TransferReacquisition reacquisition = TransferReacquisition::none;
    std::shared_ptr<WexCore::HostSwapOrphanedPeripheralAcquisition> orphan;

    const std::string& id() const { return operation->id(); }
    HostSwapTransferAction action() const { return operation->action(); }
    bool isRunning() const { return step != TransferStep::ended || working || reacquisition == TransferReacquisition::running; }
    // A new transfer of the headset waits for none of this.
    bool blocksNewTransfer() const {
        return step != TransferStep::ended || reacquisition == TransferReacquisition::running ||
               (working && action() == HostSwapTransferAction::send);
    }
    // An ended receive whose pairing is still being stopped or undone.
    bool isCleaningUp() const { return step == TransferStep::ended && working && action() == HostSwapTransferAction::receive; }
};

// How many ended transfers transfers() still lists.
constexpr std::size_t kKeptFinishedTransfers = 16;

const WexFoundation::DiskLog& driverLogger() {
    static const auto log = WexCore::CoreDiskLog::hostSwap().prefixed("TransferDriver");
    return log;
}

} // namespace

struct HostSwapTransferDriver::Impl : WexCore::HostSwapTransferOperationDelegate, std::enable_shared_from_this<Impl> {
    Options options;
    // In start order. Touched on the main queue only, as everything below.
    std::vector<std::shared_ptr<TransferSide>> transfers;
    std::map<int, std::function<void(const HostSwapTransferProgress&)>> observers;
    int nextObserver = 1;
    bool invalidated = false;

    explicit Impl(Options options) : options(std::move(options)) {}

    std::shared_ptr<TransferSide> find(const std::string& id) const {
        const auto found = std::find_if(transfers.begin(), transfers.end(), [&](const auto& t) { return t->id() == id; });
        return found == transfers.end() ? nullptr : *found;
    }

    // A running transfer, a re-pairing or a release of the headset refuses
    // another; a stopped receive that still cleans up only delays the next
    // one's pairing (cleaningUp()).
    bool isBusy(const WexBase::Data& address) const {
        return std::any_of(transfers.begin(), transfers.end(), [&](const auto& t) {
            return t->blocksNewTransfer() && t->operation->peripheralAddress().dataRepresentation() == address;
        });
    }
    bool cleaningUp(const WexBase::Data& address) const {
        return std::any_of(transfers.begin(), transfers.end(), [&](const auto& t) {
            return t->isCleaningUp() && t->operation->peripheralAddress().dataRepresentation() == address;
        });
    }

    HostSwapTransferProgress progress(const TransferSide& t) const {
        const auto& operation = *t.operation;
        const bool moved = operation.isFinished() && !t.error;
        return {
            .transferID = t.id(),
            .action = t.action(),
            .peerID = t.peerID,
            .peerName = t.peerName.value_or(""),
            .peripheral = moved ? operation.peripheralDeviceAfterTransfer() : operation.peripheralDevice(),
            .peripheralName = t.peripheralName,
            .state = operation.state(),
            .shortText = operation.state().localizedDescription(t.peripheralName, t.peerName, true),
            .longText = operation.state().localizedDescription(t.peripheralName, t.peerName, false),
            .isFinished = operation.isFinished(),
            .error = t.error,
            .reacquisition = t.reacquisition,
        };
    }

    void publish(const TransferSide& t) {
        const auto current = progress(t);
        auto copies = observers;
        for (const auto& [id, observer] : copies) {
            if (observers.count(id)) observer(current);
        }
    }

    bool tell(const TransferSide& t, const HostSwapTransferMessage& message) {
        const bool sent = options.send(t.peerID, message);
        driverLogger().log([&] { return (sent ? "Sent " : "Could not send ") + message.description() + " to " +
                                        LodoFoundation::shortID(t.peerID); });
        return sent;
    }

    void arm(const std::shared_ptr<TransferSide>& t, std::chrono::milliseconds timeout) {
        t->deadline.cancel();
        t->deadline = mainQueue().asyncAfter(timeout, [weak = weak_from_this(), weakTransfer = std::weak_ptr(t)] {
            const auto self = weak.lock();
            const auto transfer = weakTransfer.lock();
            if (!self || !transfer || transfer->step == TransferStep::ended) return;
            driverLogger().errorLog("TransferSide " + LodoFoundation::shortID(transfer->id()) + " timed out");
            self->end(transfer, DriverState::Failed{{DriverError::timedOut()}}, DriverError::timedOut(), DriverError::timedOut());
        });
    }

    // A few seconds in, a transfer still under way is told to the user with
    // the computer that is pairing the headset; its end is then told too.
    void armReminder(const std::shared_ptr<TransferSide>& t) {
        t->reminder = mainQueue().asyncAfter(options.timeouts.reminder, [weak = weak_from_this(), weakTransfer = std::weak_ptr(t)] {
            const auto self = weak.lock();
            const auto transfer = weakTransfer.lock();
            if (!self || !transfer || transfer->step == TransferStep::ended) return;
            transfer->reminded = true;
            const auto body = transfer->action() == HostSwapTransferAction::send
                                  ? WexFoundation::FormatString::format(
                                        WexFoundation::LocalizedStrings::HOST_SWAP_TRANSFER_REMOTE_STILL_CONNECTING_FORMAT(),
                                        transfer->peerName.value_or(WexFoundation::LocalizedStrings::GENERIC_MAC_NAME()))
                                  : WexFoundation::LocalizedStrings::HOST_SWAP_TRANSFER_LOCAL_STILL_CONNECTING();
            self->options.notify(transfer->peripheralName, body);
        });
    }

    // --- Starting

    HostSwapTransferDriver::Started start(HostSwapTransferAction action, const WexFoundation::Device& peripheral,
                                          const std::string& peerID, std::optional<std::string> id, bool announce) {
        if (invalidated) return DriverError::operationCreationFailedInternal();
        if (peerID.empty() || peripheral.address.size() != 6) return DriverError::invalidRequest();
        if (isBusy(peripheral.address)) return DriverError::conflict();
        const bool pairedHere = options.localPeripheral(WexFoundation::WCBluetoothAddress(peripheral.address)).has_value();
        // Only a headset paired here can be given away, and one already paired here cannot be taken over.
        if (action == HostSwapTransferAction::send && !pairedHere) return DriverError::peripheralUnavailable();
        if (action == HostSwapTransferAction::receive && pairedHere) return DriverError::invalidRequest();

        auto peerDevice = options.peerDevice(peerID);
        auto t = std::make_shared<TransferSide>();
        t->peerID = peerID;
        if (peerDevice) t->peerName = options.displayName(*peerDevice);
        else {
            peerDevice.emplace();
            peerDevice->id = peerID;
            peerDevice->kind = WexFoundation::DeviceKind::mac;
        }
        t->peripheralName = options.displayName(peripheral);
        t->operation = HostSwapTransferOperation::make(
            {.id = std::move(id),
             .notificationID = WexBase::UUID(),
             .action = action,
             .localHostDevice = options.hostDevice(),
             .remoteHostID = peerID,
             .remoteHostDevice = *peerDevice,
             .peripheralDevice = peripheral,
             .hardware = options.hardware,
             .delegate = std::weak_ptr<WexCore::HostSwapTransferOperationDelegate>(weak_from_this())},
            options.pairingSlot);
        forgetOldTransfers();
        transfers.push_back(t);
        t->step = action == HostSwapTransferAction::send ? TransferStep::offered : TransferStep::awaitingRelease;
        t->operation->prepareForTransaction();
        armReminder(t);
        if (announce) {
            const HostSwapTransferMessage message{
                .kind = action == HostSwapTransferAction::send ? DriverKind::offer : DriverKind::request,
                .transferID = t->id(),
                .address = peripheral.address,
                .name = action == HostSwapTransferAction::send ? std::optional(t->peripheralName) : std::nullopt};
            if (!tell(*t, message)) {
                end(t, DriverState::Failed{{DriverError::remoteNotConnected()}}, DriverError::remoteNotConnected(), std::nullopt);
                return DriverError::remoteNotConnected();
            }
            arm(t, options.timeouts.answer);
        }
        return t->id();
    }

    // Keeps the last kKeptFinishedTransfers ended transfers (and every running one).
    void forgetOldTransfers() {
        std::size_t ended = std::count_if(transfers.begin(), transfers.end(), [](const auto& t) { return !t->isRunning(); });
        for (auto it = transfers.begin(); it != transfers.end() && ended > kKeptFinishedTransfers;) {
            if ((*it)->isRunning()) {
                ++it;
            } else {
                it = transfers.erase(it);
                --ended;
            }
        }
    }

    // --- The steps

    // Runs `body` as the transfer's Bluetooth work; `ended` follows on the
    // main queue once it is over, whether or not the driver still lives: at
    // once on the task's thread when the main queue is idle (no hand-over to
    // its thread and back), else queued there.
    template <class Body>
    void startWork(const std::shared_ptr<TransferSide>& t, Body body) {
        t->working = true;
        t->work = WexFoundation::Task<void>::start(
            [weak = weak_from_this(), t, body = std::move(body)](std::stop_token stop) mutable {
                std::function<void()> finish = [weak, t, ended = body(stop)]() mutable {
                    t->working = false;
                    t->work.reset();
                    if (const auto self = weak.lock()) ended(*self);
                };
                if (!mainQueue().runHereIfIdle(finish)) postToMain(std::move(finish));
            });
    }

    void startRelease(const std::shared_ptr<TransferSide>& t) {
        t->step = TransferStep::releasing;
        t->deadline.cancel();
        startWork(t, [t](std::stop_token stop) {
            return [t, result = t->operation->releaseLocalPeripheral(stop)](Impl& self) { self.releaseEnded(t, result); };
        });
    }

    void releaseEnded(const std::shared_ptr<TransferSide>& t, const HostSwapTransferOperation::ReleaseResult& result) {
        if (t->step != TransferStep::releasing) return settle(t);
        if (const auto* name = std::get_if<std::optional<std::string>>(&result)) {
            if (!tell(*t, {.kind = DriverKind::released, .transferID = t->id(), .name = *name})) {
                return end(t, DriverState::Failed{{DriverError::remoteNotConnected()}}, DriverError::remoteNotConnected(), std::nullopt);
            }
            t->step = TransferStep::awaitingAcquisition;
            return arm(t, options.timeouts.acquisition);
        }
        const auto& error = std::get<DriverError>(result);
        // A failed unpair leaves the headset here; the state says so.
        const bool releaseFailed = t->operation->state().is<DriverState::LocalDeviceReleaseFailed>();
        end(t, releaseFailed ? t->operation->state() : DriverState(DriverState::Failed{{error}}), error, error);
    }

    void startAcquisition(const std::shared_ptr<TransferSide>& t, std::optional<std::string> name) {
        t->step = TransferStep::acquiring;
        arm(t, options.timeouts.acquisition);
        if (cleaningUp(t->operation->peripheralAddress().dataRepresentation())) {
            // An earlier receive of the headset was stopped and its pairing
            // is still being torn down or undone: this one pairs after it.
            driverLogger().log("Transfer " + LodoFoundation::shortID(t->id()) + " pairs once an earlier transfer has cleaned up");
            t->waitingForCleanup = std::move(name);
            return;
        }
        runAcquisition(t, std::move(name));
    }

    void runAcquisition(const std::shared_ptr<TransferSide>& t, std::optional<std::string> name) {
        startWork(t, [t, name = std::move(name)](std::stop_token stop) {
            return [t, error = t->operation->acquireLocalPeripheral(name, stop)](Impl& self) { self.acquisitionEnded(t, error); };
        });
    }

    // An ended receive's Bluetooth work is over: a transfer of the same
    // headset that waited for it pairs now.
    void cleanedUp(const WexBase::Data& address) {
        if (cleaningUp(address)) return;
        for (const auto& t : std::vector(transfers)) {
            if (!t->waitingForCleanup || t->operation->peripheralAddress().dataRepresentation() != address) continue;
            auto name = std::move(*t->waitingForCleanup);
            t->waitingForCleanup.reset();
            if (t->step == TransferStep::acquiring) runAcquisition(t, std::move(name));
        }
    }

    void acquisitionEnded(const std::shared_ptr<TransferSide>& t, const std::optional<DriverError>& error) {
        if (t->step != TransferStep::acquiring) return settle(t);
        if (!error) {
            if (!tell(*t, {.kind = DriverKind::acquired, .transferID = t->id()})) {
                // The sender never hears of it and pairs the headset again:
                // this pairing is undone, and the user reads why.
                t->stoppedWhileAcquiring = true;
                return end(t, DriverState::Failed{{DriverError::remoteNotConnected()}}, DriverError::remoteNotConnected(), std::nullopt);
            }
            return end(t, DriverState::LocalDeviceAcquired{}, std::nullopt, std::nullopt);
        }
        if (*error == DriverError::pairingFailed()) {
            return end(t, DriverState::LocalDeviceAcquisitionFailed{}, *error, DriverError::remoteAcquisitionFailed());
        }
        end(t, DriverState::Failed{{*error}}, *error, *error);
    }

    // Ends this side: the operation finishes with `state`, the other side
    // hears `tellPeer` (a cancel for the cancellation), running work stops.
    void end(const std::shared_ptr<TransferSide>& t, DriverState state, std::optional<DriverError> error, std::optional<DriverError> tellPeer) {
        if (t->step == TransferStep::ended) return;
        t->step = TransferStep::ended;
        t->deadline.cancel();
        t->reminder.cancel();
        t->error = error;
        // Not told (the other computer is gone): it ends there on its own,
        // by the lost connection or its time-out; this side's user already
        // reads the error.
        if (tellPeer) {
            (void)tell(*t, tellPeer->isOperationCancelled ? HostSwapTransferMessage{.kind = DriverKind::cancel, .transferID = t->id()}
                                                          : HostSwapTransferMessage::failure(t->id(), *tellPeer));
        }
        if (t->working) {
            if (t->action() == HostSwapTransferAction::receive) t->stoppedWhileAcquiring = true;
            if (t->work) t->work->cancel();
        }
        // Waiting for an earlier transfer's clean-up: it never pairs.
        t->waitingForCleanup.reset();
        t->operation->finish(std::move(state), std::move(error));
        settle(t);
        // The user who was told it runs is told how it ended; a re-pairing tells its own outcome.
        if (t->reminded && t->reacquisition == TransferReacquisition::none) {
            options.notify(t->peripheralName, progress(*t).longText);
        }
    }

    // Once the Bluetooth work of an ended transfer is over: re-pairs a headset
    // a send left orphaned, undoes a stopped receive's pairing.
    void settle(const std::shared_ptr<TransferSide>& t) {
        if (t->step != TransferStep::ended || t->working) return;
        const auto& operation = *t->operation;
        if (operation.needsOrphanedPeripheralReacquisition() && t->reacquisition == TransferReacquisition::none) {
            return reacquire(t);
        }
        if (t->stoppedWhileAcquiring) {
            t->stoppedWhileAcquiring = false;
            driverLogger().log("Removing the pairing of a stopped acquisition");
            // Cleans up until done: another transfer of the headset pairs only after it.
            startWork(t, [hardware = options.hardware, address = operation.peripheralAddress()](std::stop_token stop) {
                const bool removed = hardware.unpair(address, stop);
                return [removed, address](Impl& self) {
                    driverLogger().log(std::string("Removed the pairing of a stopped acquisition: ") + (removed ? "true" : "false"));
                    self.forgetOldTransfers();
                    self.cleanedUp(address.dataRepresentation());
                };
            });
            return;
        }
        forgetOldTransfers();
        cleanedUp(operation.peripheralAddress().dataRepresentation());
    }

    void reacquire(const std::shared_ptr<TransferSide>& t) {
        const auto& operation = *t->operation;
        driverLogger().log("Re-pairing the headset of failed transfer " + LodoFoundation::shortID(t->id()));
        t->orphan = WexCore::HostSwapOrphanedPeripheralAcquisition::make(
            operation.peripheralAddress(), operation.releasedPeripheralName(), options.hardware, options.pairingSlot);
        t->reacquisition = TransferReacquisition::running;
        publish(*t);
        t->orphan->pair([weak = weak_from_this(), t](const auto& error) {
            const auto self = weak.lock();
            if (!self) return;
            t->reacquisition = error ? TransferReacquisition::failed : TransferReacquisition::succeeded;
            t->orphan.reset();
            driverLogger().log(std::string("Re-pairing ") + (error ? "failed" : "succeeded"));
            self->publish(*t);
            self->options.notify(t->peripheralName, error ? DriverError::pairingFailed().localizedDescription()
                                                          : DriverState(DriverState::LocalDeviceAcquired{}).localizedDescription(
                                                                t->peripheralName, std::nullopt, false));
        });
    }

    // --- The other side's steps

    void handle(const std::string& peerID, const HostSwapTransferMessage& message) {
        driverLogger().log([&] { return "Received " + message.description() + " from " + LodoFoundation::shortID(peerID); });
        const auto t = find(message.transferID);
        const auto drop = [&](const char* why) {
            driverLogger().warningLog("Dropped " + message.description() + ": " + why);
        };
        if (t && t->peerID != peerID) return drop("another computer's transfer");
        switch (message.kind) {
        case DriverKind::offer: {
            if (t) return drop("a transfer already known");
            WexFoundation::Device peripheral;
            peripheral.id = WexFoundation::WCBluetoothAddress(message.address).stringRepresentation();
            peripheral.kind = WexFoundation::DeviceKind::accessory;
            peripheral.address = message.address;
            peripheral.name = message.name;
            peripheral.source = WexFoundation::DeviceSource::nearbyHost(peerID);
            peripheral.counterpartId = peerID;
            const auto started = start(HostSwapTransferAction::receive, peripheral, peerID, message.transferID, true);
            if (const auto* error = std::get_if<DriverError>(&started)) refuse(peerID, message.transferID, *error);
            return;
        }
        case DriverKind::request: {
            if (t) {
                if (t->action() != HostSwapTransferAction::send || t->step != TransferStep::offered) return drop("out of order");
                if (t->operation->peripheralAddress().dataRepresentation() != message.address) {
                    return end(t, DriverState::Failed{{DriverError::invalidRequest()}}, DriverError::invalidRequest(), DriverError::invalidRequest());
                }
                return startRelease(t);
            }
            const auto local = options.localPeripheral(WexFoundation::WCBluetoothAddress(message.address));
            const auto started = local ? start(HostSwapTransferAction::send, *local, peerID, message.transferID, false)
                                       : Started(DriverError::peripheralUnavailable());
            if (const auto* error = std::get_if<DriverError>(&started)) return refuse(peerID, message.transferID, *error);
            return startRelease(find(message.transferID));
        }
        case DriverKind::released:
            if (!t || t->action() != HostSwapTransferAction::receive || t->step != TransferStep::awaitingRelease)
                return drop("out of order");
            return startAcquisition(t, message.name);
        case DriverKind::pin:
            if (!t || t->action() != HostSwapTransferAction::send || t->step != TransferStep::awaitingAcquisition)
                return drop("out of order");
            return t->operation->updateState(DriverState::RemoteDevicePINCodeEntry{{message.pin.value_or("")}});
        case DriverKind::acquired:
            if (!t || t->action() != HostSwapTransferAction::send || t->step != TransferStep::awaitingAcquisition)
                return drop("out of order");
            t->operation->confirmRemoteAcquisition();
            return end(t, DriverState::RemoteHostAcquiredDevice{}, std::nullopt, std::nullopt);
        case DriverKind::failed: {
            if (!t || t->step == TransferStep::ended) return drop("no running transfer");
            const auto error = message.error();
            return end(t, remoteFailureState(*t, error), error, std::nullopt);
        }
        case DriverKind::cancel:
            if (!t || t->step == TransferStep::ended) return drop("no running transfer");
            return end(t, DriverState::Cancelled{}, DriverError::cancelled(), std::nullopt);
        }
    }

    // Tells the other computer why a transfer it asked for does not start
    // here; nothing runs here, so there is no user to tell when that fails.
    void refuse(const std::string& peerID, const std::string& transferID, const DriverError& error) {
        const auto message = HostSwapTransferMessage::failure(transferID, error);
        if (!options.send(peerID, message)) {
            driverLogger().warningLog("Could not send " + message.description() + " to " + LodoFoundation::shortID(peerID));
        }
    }

    // The state a failure reported by the other side leaves this side in.
    static DriverState remoteFailureState(const TransferSide& t, const DriverError& error) {
        if (error.isOperationCancelled) return DriverState::Cancelled{};
        if (error == DriverError::remoteReleaseFailed() && t.action() == HostSwapTransferAction::receive)
            return DriverState::RemoteHostFailedToReleaseDevice{};
        if (error == DriverError::remoteAcquisitionFailed() && t.action() == HostSwapTransferAction::send)
            return DriverState::RemoteHostFailedToAcquireDevice{};
        if (t.step == TransferStep::offered || t.step == TransferStep::awaitingRelease) return DriverState::RemoteHostRejectedTransfer{{error}};
        return DriverState::Failed{{error}};
    }

    void endAll(const std::function<bool(const TransferSide&)>& which) {
        for (const auto& t : std::vector(transfers)) {
            if (t->step != TransferStep::ended && which(*t)) end(t, DriverState::Cancelled{}, DriverError::cancelled(), DriverError::cancelled());
        }
    }

    // --- The operations' delegate (main queue)

    void hostSwapTransferOperationDidChangeState(HostSwapTransferOperation& operation) override {
        const auto t = find(operation.id());
        if (!t) return;
        if (const auto* pin = std::get_if<DriverState::LocalDevicePINCodeEntry>(&operation.state().value())) {
            if (!tell(*t, {.kind = DriverKind::pin, .transferID = t->id(), .pin = pin->pin})) {
                // The sender cannot follow any more; ended after this change is told.
                postToMain([weak = weak_from_this(), t] {
                    if (const auto self = weak.lock()) {
                        self->end(t, DriverState::Failed{{DriverError::remoteNotConnected()}}, DriverError::remoteNotConnected(),
                                  std::nullopt);
                    }
                });
            }
        }
        // A number to compare: the user is asked at once, here.
        if (operation.state().is<DriverState::LocalDeviceNumericComparison>()) {
            options.notify(t->peripheralName, operation.state().localizedDescription(t->peripheralName, t->peerName, false));
        }
        publish(*t);
    }

    void hostSwapTransferOperationDidFinish(HostSwapTransferOperation& operation,
                                            const std::optional<DriverError>& error) override {
        if (!error) options.peripheralMoved(operation.peripheralDeviceAfterTransfer());
        // The final state may equal the last one, which told nobody.
        if (const auto t = find(operation.id())) publish(*t);
    }

    void hostSwapTransferOperationRequestedCancellation(HostSwapTransferOperation& operation) override {
        if (const auto t = find(operation.id())) end(t, DriverState::Cancelled{}, DriverError::cancelled(), DriverError::cancelled());
    }
};

std::shared_ptr<HostSwapTransferDriver> HostSwapTransferDriver::make(Options options) {
    return std::shared_ptr<HostSwapTransferDriver>(new HostSwapTransferDriver(std::move(options)));
}

HostSwapTransferDriver::HostSwapTransferDriver(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {}

HostSwapTransferDriver::~HostSwapTransferDriver() { invalidate(); }

namespace {

// A request of this computer's user that does not start says why in the log too.
HostSwapTransferDriver::Started logged(HostSwapTransferDriver::Started started, const std::string& peerID) {
    if (const auto* error = std::get_if<DriverError>(&started)) {
        driverLogger().warningLog("Refused a transfer with " + LodoFoundation::shortID(peerID) + ": " +
                                  error->lowLevelErrorDescription());
    }
    return started;
}

} // namespace

HostSwapTransferDriver::Started HostSwapTransferDriver::send(const WexFoundation::Device& peripheral,
                                                             const std::string& destinationID) {
    return logged(waitOnMain(
                      mainQueue(),
                      [&] { return impl_->start(HostSwapTransferAction::send, peripheral, destinationID, std::nullopt, true); },
                      WhenOnMain::runInline),
                  destinationID);
}

HostSwapTransferDriver::Started HostSwapTransferDriver::receive(const WexFoundation::Device& peripheral,
                                                                const std::string& sourceID) {
    return logged(waitOnMain(
                      mainQueue(),
                      [&] { return impl_->start(HostSwapTransferAction::receive, peripheral, sourceID, std::nullopt, true); },
                      WhenOnMain::runInline),
                  sourceID);
}

void HostSwapTransferDriver::cancel(const std::string& transferID) {
    waitOnMain(
        mainQueue(),
        [&] {
            if (const auto t = impl_->find(transferID)) t->operation->cancel();
        },
        WhenOnMain::runInline);
}

bool HostSwapTransferDriver::answerNumericComparison(const std::string& transferID, bool accepted) {
    return waitOnMain(
        mainQueue(),
        [&] {
            const auto t = impl_->find(transferID);
            return t && t->step == TransferStep::acquiring && t->operation->answerNumericComparison(accepted);
        },
        WhenOnMain::runInline);
}

std::vector<HostSwapTransferProgress> HostSwapTransferDriver::transfers() const {
    return waitOnMain(
        mainQueue(),
        [&] {
            std::vector<HostSwapTransferProgress> all;
            for (const auto& t : impl_->transfers) all.push_back(impl_->progress(*t));
            return all;
        },
        WhenOnMain::runInline);
}

WexBase::Cancellable HostSwapTransferDriver::observe(std::function<void(const HostSwapTransferProgress&)> observer) {
    const int id = waitOnMain(
        mainQueue(),
        [&] {
            const int id = impl_->nextObserver++;
            impl_->observers.emplace(id, std::move(observer));
            return id;
        },
        WhenOnMain::runInline);
    return WexBase::Cancellable([weak = std::weak_ptr(impl_), id] {
        waitOnMain(
            mainQueue(),
            [&] {
                if (const auto impl = weak.lock()) impl->observers.erase(id);
            },
            WhenOnMain::runInline);
    });
}

void HostSwapTransferDriver::received(const std::string& peerID, const HostSwapTransferMessage& message) {
    // Posted, never waited for: the channel's queue must not wait on the main queue, which sends on it.
    postToMain(std::weak_ptr(impl_), [peerID, message](Impl& impl) { impl.handle(peerID, message); });
}

void HostSwapTransferDriver::peerDisconnected(const std::string& peerID) {
    postToMain(std::weak_ptr(impl_), [peerID](Impl& impl) {
        impl.endAll([&](const TransferSide& t) { return t.peerID == peerID; });
    });
}

void HostSwapTransferDriver::invalidate() {
    waitOnMain(
        mainQueue(),
        [&] {
            impl_->invalidated = true;
            impl_->endAll([](const TransferSide&) { return true; });
        },
        WhenOnMain::runInline);
}

} // namespace WexUI
