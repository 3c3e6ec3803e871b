#pragma once

// The Host Swap picker's model in the helper: what the picker lists, read
// from the live devices store (this computer's peripherals that can be
// handed over) and Host Swap's other computers (HostSwapRemoteComputer:
// each paired computer, awake, sleeping or not connected, with the remote
// devices it shows); the transfers it starts go to the transfer driver,
// whose progress comes back as the picker's updates.
//
// - Receive lists every computer but those not connected that show no
//   remote devices.
// - A start the driver refuses (or while no driver runs: Host Swap off)
//   comes back at once as a finished failed update, with the driver's error.
//
// GUARANTEES
// - Any thread. Observers run on the thread of the change (the store's,
//   the channel's, the driver's main queue) and never under a lock here.
//
//   HelperHostSwapPicker picker({.devices = store, .computers = ..., .transfers = ...});
//   HostSwapPickerWindowPresenter window(std::make_shared<HelperHostSwapPicker>(options));

#include "WexUI/HostSwap/HostSwapPickerModel.hpp"
#include "WexUI/HostSwap/HostSwapRemoteComputer.hpp"
#include "WexUI/HostSwap/HostSwapTransferDriver.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WexCore {
class LiveDevicesStore;
}

namespace WexloHelper {

class HelperHostSwapPicker final : public WexUI::HostSwapPickerModel {
public:
    using Observe = std::function<WexBase::Cancellable(std::function<void()>)>;

    // The driver's side: each start answers the transfer's id or why not.
    struct Transfers {
        std::function<WexUI::HostSwapTransferDriver::Started(const WexFoundation::Device&, const std::string& computerID)> send{};
        std::function<WexUI::HostSwapTransferDriver::Started(const WexFoundation::Device&, const std::string& computerID)> receive{};
        std::function<void(const std::string& transferID)> cancel{};
        std::function<WexBase::Cancellable(std::function<void(const WexUI::HostSwapTransferProgress&)>)> observe{};
    };

    struct Options {
        // Required: isMultiHostEnabled, its changes, and switching it on.
        std::function<bool()> isEnabled{};
        Observe observeEnabled{};
        std::function<void()> enable{};
        // Required: the live devices, and which of them this computer hands
        // over to its peers.
        std::shared_ptr<WexCore::LiveDevicesStore> devices{};
        std::function<bool(const WexFoundation::Device&)> canBeSent{};
        // Required: the other computers (none while Host Swap is off), and
        // the changes of what they show.
        std::function<std::vector<WexUI::HostSwapRemoteComputer>()> computers{};
        Observe observeComputers{};
        // The name the user reads for a device (plain text).
        std::function<std::string(const WexFoundation::Device&)> displayName = [](const WexFoundation::Device& device) {
            return device.defaultDisplayName();
        };
        // None: every start fails with operationCreationFailedInternal.
        std::function<Transfers()> transfers{};
    };

    explicit HelperHostSwapPicker(Options options);
    ~HelperHostSwapPicker() override;
    HelperHostSwapPicker(const HelperHostSwapPicker&) = delete;
    HelperHostSwapPicker& operator=(const HelperHostSwapPicker&) = delete;

    WexUI::HostSwapPickerSnapshot snapshot() const override;
    WexBase::Cancellable observe(std::function<void()> changed) override;
    WexBase::Cancellable observeTransfers(std::function<void(const WexUI::HostSwapPickerTransferUpdate&)> updated) override;
    void enableHostSwap() override;
    void startSend(const std::vector<std::string>& peripheralIDs, const std::string& destinationID) override;
    void startReceive(const std::vector<WexUI::HostSwapPickerRemoteChoice>& choices) override;
    void cancel() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace WexloHelper
