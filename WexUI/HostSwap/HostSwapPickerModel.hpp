#pragma once

// What the Host Swap picker shows and does, without Qt: this computer's
// peripherals that can be sent, the paired computers they can go to (each
// with whether it is connected, asleep or not connected), the peripherals
// the nearby computers offer, grouped by computer, and the transfers the
// user starts from it, with each state change as it arrives.
//
// GUARANTEES (for every implementation)
// - snapshot() may be called from any thread and never blocks on the network.
// - observe() calls `changed` (on any thread) after the snapshot changed,
//   until its token ends; observeTransfers() likewise with each update of a
//   transfer started from the picker. The picker reads snapshot() again.
// - startSend(), startReceive(), cancel() and enableHostSwap() return at
//   once; what they lead to arrives as transfer updates or a new snapshot.
//
//   auto token = model.observe([&] { post([&] { show(model.snapshot()); }); });
//   model.startSend({"headset-1"}, "computer-2");

#include "WexCore/HostSwap/ModernHostSwapTransferState.hpp"
#include "WexBase/Cancellable.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace WexUI {

// A peripheral as the picker lists it; `id` is stable while it is listed.
struct HostSwapPickerPeripheral {
    std::string id;
    std::string name;
    friend bool operator==(const HostSwapPickerPeripheral&, const HostSwapPickerPeripheral&) = default;
};

// Another of the user's computers, paired with this one.
struct HostSwapPickerComputer {
    enum class Reachability { connected, sleeping, notConnected };

    std::string id;
    std::string name;
    Reachability reachability = Reachability::connected;

    // The name, marked "(Sleeping)" or "(Not Connected)" when it is.
    std::string title() const;
    friend bool operator==(const HostSwapPickerComputer&, const HostSwapPickerComputer&) = default;
};

// A nearby computer and the peripherals it can hand to this one.
struct HostSwapPickerRemoteGroup {
    HostSwapPickerComputer computer;
    std::vector<HostSwapPickerPeripheral> peripherals;
    friend bool operator==(const HostSwapPickerRemoteGroup&, const HostSwapPickerRemoteGroup&) = default;
};

struct HostSwapPickerSnapshot {
    // isMultiHostEnabled: while off the picker only offers to switch it on.
    bool isHostSwapEnabled = false;
    std::vector<HostSwapPickerPeripheral> localPeripherals;
    std::vector<HostSwapPickerComputer> destinations;
    std::vector<HostSwapPickerRemoteGroup> remoteGroups;
    friend bool operator==(const HostSwapPickerSnapshot&, const HostSwapPickerSnapshot&) = default;
};

// One peripheral of another computer the user picked to receive.
struct HostSwapPickerRemoteChoice {
    std::string computerID;
    std::string peripheralID;
    friend bool operator==(const HostSwapPickerRemoteChoice&, const HostSwapPickerRemoteChoice&) = default;
};

// A state change of one transfer: the peripheral it moves, the other
// computer's name (none: the generic name stands in), where it stands, and
// whether that is its last state.
struct HostSwapPickerTransferUpdate {
    std::string peripheralID;
    std::string peripheralName;
    std::optional<std::string> otherComputerName;
    WexCore::ModernHostSwapTransferState state;
    bool finished = false;

    // The state's long text, as windows show it.
    std::string text() const;
};

class HostSwapPickerModel {
public:
    virtual ~HostSwapPickerModel() = default;

    virtual HostSwapPickerSnapshot snapshot() const = 0;
    [[nodiscard]] virtual WexBase::Cancellable observe(std::function<void()> changed) = 0;
    [[nodiscard]] virtual WexBase::Cancellable observeTransfers(
        std::function<void(const HostSwapPickerTransferUpdate&)> updated) = 0;

    // Switches isMultiHostEnabled on (through the preferences' writer).
    virtual void enableHostSwap() = 0;
    // Sends each of these local peripherals to the destination computer.
    virtual void startSend(const std::vector<std::string>& peripheralIDs, const std::string& destinationID) = 0;
    // Brings each chosen peripheral from its computer to this one.
    virtual void startReceive(const std::vector<HostSwapPickerRemoteChoice>& choices) = 0;
    // Ends every transfer the picker started that has not finished.
    virtual void cancel() = 0;
};

} // namespace WexUI
