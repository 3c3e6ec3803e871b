/*
 * Gives a picker its data and carries out its choices. snapshot() is put together afresh on each
 * call, while startSend() and startReceive() turn each chosen peripheral into one call of
 * State::start(). The driver reports by transfer id and the picker thinks in peripherals, so State
 * keeps a map between them and translates each progress report; refusals reach observers by the
 * same subject, as finished updates. `lock` guards that bookkeeping and is released before calls
 * to the driver or to observers.
 */
#include "helper/HostSwap/HelperHostSwapPicker.hpp"

#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexBase/UnfairLock.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace WexloHelper {

using WexFoundation::Device;
using WexUI::HostSwapPickerComputer;
using WexUI::HostSwapPickerTransferUpdate;
using Reachability = HostSwapPickerComputer::Reachability;

namespace {

// There is no default case, so a compiler can warn when a new state is left out; a value outside
// the enum falls through to notConnected.
Reachability reachability(WexUI::HostSwapRemoteComputer::State state) {
    switch (state) {
    case WexUI::HostSwapRemoteComputer::State::awake:
        return Reachability::connected;
    case WexUI::HostSwapRemoteComputer::State::sleeping:
        return Reachability::sleeping;
    case WexUI::HostSwapRemoteComputer::State::notConnected:
        break;
    }
    return Reachability::notConnected;
}

} // namespace

struct HelperHostSwapPicker::State {
    explicit State(Options made) : options(std::move(made)) {}

    const Options options;
    const WexFoundation::Subject<bool> changed;
    const WexFoundation::Subject<HostSwapPickerTransferUpdate> updated;
    // Touched only by the picker's constructor and destructor, so it needs no lock.
    std::vector<WexBase::Cancellable> observations;
    WexBase::UnfairLock lock;
    // The transfers started here that have not finished: id to peripheral id.
    std::map<std::string, std::string> running WEX_GUARDED_BY(lock);
    // While a start runs, the progress of transfers not yet known here: the
    // driver may tell a new transfer's first states before its start returns.
    int starting WEX_GUARDED_BY(lock) = 0;
    // Keyed by transfer id and filled only while `starting` is above zero, so that transfers begun
    // elsewhere do not pile up here.
    std::map<std::string, std::vector<WexUI::HostSwapTransferProgress>> unclaimed WEX_GUARDED_BY(lock);
    // One token for all transfers started here; each start puts a new one in its place.
    WexBase::Cancellable progress WEX_GUARDED_BY(lock);

    void tell(HostSwapPickerTransferUpdate update) const { updated.send(update); }

    // A refusal has no transfer id and never enters `running`, so it is told at once as an update
    // that is already finished.
    void failed(const std::string& peripheralID, const std::string& name, const WexCore::HostSwapTransferOperationError& error) {
        tell({.peripheralID = peripheralID,
              .peripheralName = name,
              .state = WexCore::ModernHostSwapTransferState::Failed{{error}},
              .finished = true});
    }

    // A known id is translated and told. An unknown one is kept while a start is under way, as it
    // may be the new transfer, and is otherwise dropped: it was begun elsewhere or has already
    // finished.
    void progressed(const WexUI::HostSwapTransferProgress& progress) {
        std::string peripheralID;
        {
            WexBase::UnfairLockGuard guard(lock);
            const auto found = running.find(progress.transferID);
            if (found == running.end()) {
                if (starting > 0) unclaimed[progress.transferID].push_back(progress);
                return;
            }
            // Copied before the erase below, which destroys the string that `found` refers to.
            peripheralID = found->second;
            if (progress.isFinished) running.erase(found);
        }
        // Told after the lock is released, because an observer may answer by calling cancel() or
        // starting another transfer, and both take it.
        tell({.peripheralID = peripheralID,
              .peripheralName = progress.peripheralName,
              .otherComputerName = progress.peerName.empty() ? std::nullopt : std::optional(progress.peerName),
              .state = progress.state,
              .finished = progress.isFinished});
    }

    // Starts one transfer of `device` with the computer; a refusal comes back as its failure.
    void start(const std::optional<Device>& device, const std::string& peripheralID, const std::string& computerID,
               bool send, const std::shared_ptr<State>& self) {
        // Asked for anew at each start, so a driver made since the last one is used; without a
        // source all the functions are empty.
        const auto transfers = options.transfers ? options.transfers() : Transfers{};
        const auto name = device ? options.displayName(*device) : std::string();
        if (!device) return failed(peripheralID, name, WexCore::HostSwapTransferOperationError::peripheralUnavailable());
        const auto& begin = send ? transfers.send : transfers.receive;
        // Observing is as necessary as beginning: without it the end of the transfer would never
        // be heard and its entry would stay in `running`.
        if (!begin || !transfers.observe) {
            return failed(peripheralID, name, WexCore::HostSwapTransferOperationError::operationCreationFailedInternal());
        }
        {
            WexBase::UnfairLockGuard guard(lock);
            // A count and not a flag, since starts may overlap on different threads and each must
            // keep the early reports alive until its own id is known.
            ++starting;
        }
        // Listening before the start, so no state of the new transfer is
        // missed; the token it replaces (of this driver, or of one that has
        // ended) is ended outside the lock.
        auto listening = transfers.observe([weak = std::weak_ptr<State>(self)](const WexUI::HostSwapTransferProgress& progress) {
            if (const auto state = weak.lock()) state->progressed(progress);
        });
        {
            WexBase::UnfairLockGuard guard(lock);
            std::swap(progress, listening);
        }
        listening.cancel();
        // Called without the lock, as the driver may report progress from inside this call and
        // progressed() takes it.
        const auto started = begin(*device, computerID);
        const auto* transferID = std::get_if<std::string>(&started);
        std::vector<WexUI::HostSwapTransferProgress> early;
        {
            WexBase::UnfairLockGuard guard(lock);
            --starting;
            if (transferID) {
                running.emplace(*transferID, peripheralID);
                // If the driver told two states of t1 before returning that id, both wait under
                // t1. They are moved out here and go through progressed() below, which now finds
                // t1 in `running` and removes it again if one of them is final.
                if (const auto found = unclaimed.find(*transferID); found != unclaimed.end()) early = std::move(found->second);
            }
            // Cleared only when no other start is under way, since what remains may belong to one
            // of those.
            if (starting == 0) unclaimed.clear();
        }
        if (!transferID) return failed(peripheralID, name, std::get<WexCore::HostSwapTransferOperationError>(started));
        for (const auto& told : early) progressed(told);
    }
};

HelperHostSwapPicker::HelperHostSwapPicker(Options options) : state_(std::make_shared<State>(std::move(options))) {
    const auto& made = state_->options;
    // Checked before anything is observed. The transfers and observeComputers are not required:
    // without the first each start is told as failed, without the second the picker does not hear
    // of changes to the computers.
    if (!made.isEnabled || !made.observeEnabled || !made.enable || !made.devices || !made.canBeSent || !made.computers) {
        throw std::invalid_argument("HelperHostSwapPicker needs the switch, the live devices and the other computers");
    }
    // Weak, because the state owns the tokens of these observations and a shared pointer in their
    // callbacks would keep it alive for good.
    const auto tell = [weak = std::weak_ptr<State>(state_)] {
        if (const auto state = weak.lock()) state->changed.send(true);
    };
    state_->observations.push_back(made.observeEnabled(tell));
    state_->observations.push_back(made.devices->observe([tell](const WexCore::LiveDeviceChange& change) {
        // A snapshot holds ids, names and reachability, so a change marked signalOnly gives the
        // picker nothing new to read.
        if (!change.signalOnly) tell();
    }));
    if (made.observeComputers) state_->observations.push_back(made.observeComputers(tell));
}

HelperHostSwapPicker::~HelperHostSwapPicker() {
    state_->observations.clear();
    WexBase::Cancellable progress;
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        progress = std::move(state_->progress);
    }
    // Ended outside the lock: a delivery under way takes it.
    progress.cancel();
}

WexUI::HostSwapPickerSnapshot HelperHostSwapPicker::snapshot() const {
    const auto& options = state_->options;
    WexUI::HostSwapPickerSnapshot snapshot{.isHostSwapEnabled = options.isEnabled()};
    for (const auto& device : options.devices->allDevices()) {
        if (options.canBeSent(device)) snapshot.localPeripherals.push_back({device.id, options.displayName(device)});
    }
    for (const auto& remote : options.computers()) {
        const HostSwapPickerComputer computer{.id = remote.id(), .name = remote.name(), .reachability = reachability(remote.state)};
        snapshot.destinations.push_back(computer);
        // Every computer is a destination, but a group is left out when the computer is not
        // connected and shows no peripherals. A sleeping computer without peripherals still gets
        // an empty group, and an unconnected one that shows a headset keeps its group.
        if (computer.reachability == Reachability::notConnected && remote.devices.empty()) continue;
        WexUI::HostSwapPickerRemoteGroup group{.computer = computer};
        for (const auto& device : remote.devices) group.peripherals.push_back({device.id, options.displayName(device)});
        snapshot.remoteGroups.push_back(std::move(group));
    }
    return snapshot;
}

WexBase::Cancellable HelperHostSwapPicker::observe(std::function<void()> changed) {
    return state_->changed.sink([changed = std::move(changed)](const bool&) { changed(); });
}

WexBase::Cancellable HelperHostSwapPicker::observeTransfers(std::function<void(const HostSwapPickerTransferUpdate&)> updated) {
    return state_->updated.sink(std::move(updated));
}

void HelperHostSwapPicker::enableHostSwap() { state_->options.enable(); }

void HelperHostSwapPicker::startSend(const std::vector<std::string>& peripheralIDs, const std::string& destinationID) {
    for (const auto& id : peripheralIDs) {
        auto device = state_->options.devices->device(id);
        // A peripheral that can no longer be sent is treated like one that has gone: start() tells
        // its failure. Of three ids with the second missing, the first and third are still
        // started.
        if (device && !state_->options.canBeSent(*device)) device.reset();
        state_->start(device, id, destinationID, true, state_);
    }
}

void HelperHostSwapPicker::startReceive(const std::vector<WexUI::HostSwapPickerRemoteChoice>& choices) {
    // Read once, so that all choices of one request are matched against the same list.
    const auto computers = state_->options.computers();
    for (const auto& choice : choices) {
        // The peripheral as the computer named shows it, none when it shows no such one.
        std::optional<Device> device;
        for (const auto& computer : computers) {
            // The computer has to match as well as the peripheral, since two computers may show
            // the same one.
            if (computer.id() != choice.computerID) continue;
            for (const auto& shown : computer.devices) {
                if (shown.id == choice.peripheralID) device = shown;
            }
        }
        state_->start(device, choice.peripheralID, choice.computerID, false, state_);
    }
}

// Reaches only the transfers in `running`, not others of the same driver. The ids are copied out
// first because cancelling may report progress, which takes the lock; the entries stay until
// progressed() sees each transfer finish.
void HelperHostSwapPicker::cancel() {
    std::vector<std::string> transferIDs;
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        for (const auto& [transferID, peripheralID] : state_->running) transferIDs.push_back(transferID);
    }
    const auto transfers = state_->options.transfers ? state_->options.transfers() : Transfers{};
    if (!transfers.cancel) return;
    for (const auto& transferID : transferIDs) transfers.cancel(transferID);
}

} // namespace WexloHelper
