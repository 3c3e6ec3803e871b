#pragma once

// Pairs again, on this computer, a headset that a failed send left paired to
// neither computer, and gives it back its old name. Its pairing takes the
// process's pairing slot, so it never overlaps another Host Swap pairing.
//
// GUARANTEES
// - pair() and invalidate() are called on the main queue; the completion runs
//   there, at most once, and never after invalidate().
// - Only the first pair() starts anything; later calls are ignored and their
//   completions never run.
// - The slot, when granted, is given back before the work ends, also when
//   invalidated while pairing.
// - A PIN request is logged as "PIN code entry requested (<redacted>)" only.
//
//   auto orphan = HostSwapOrphanedPeripheralAcquisition::make(address, name, hardware, pairingSlot);
//   orphan->pair([](const auto& error) { ... });   // none: paired again

#include "WexClassic/Client/BluetoothPairingClient.hpp"
#include "WexCore/HostSwap/HostSwapPeripheralAcquisitionCoordinator.hpp"
#include "WexCore/HostSwap/HostSwapTransferHardware.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexCore {

class HostSwapOrphanedPeripheralAcquisition final
    : public std::enable_shared_from_this<HostSwapOrphanedPeripheralAcquisition> {
    struct PrivateTag {};

public:
    using PairingError = WexClassic::BluetoothPairingClient::PairingError;
    using Completion = std::function<void(const std::optional<PairingError>&)>;
    // `name` is kept normalised: a blank name or the headset's own address
    // gives none. The re-pairing waits for the process's pairing slot
    // (non-null).
    static std::shared_ptr<HostSwapOrphanedPeripheralAcquisition> make(
        WCBluetoothAddress address, std::optional<std::string> name, HostSwapTransferHardware hardware,
        std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> acquisitionCoordinator);
    HostSwapOrphanedPeripheralAcquisition(PrivateTag, WCBluetoothAddress address, std::optional<std::string> name,
                                          HostSwapTransferHardware hardware,
                                          std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> acquisitionCoordinator);

    // Starts the re-pairing once; the completion gets none on success, else
    // the "Failed to connect to the accessory." error.
    void pair(Completion completion);
    // Stops the running re-pairing; its completion is never called.
    void invalidate();

    const WCBluetoothAddress& address() const { return address_; }
    const std::optional<std::string>& name() const { return name_; }

private:
    bool repair(std::stop_token stop);

    const WCBluetoothAddress address_;
    const std::optional<std::string> name_;
    const HostSwapTransferHardware hardware_;
    const WexFoundation::DiskLog logger_;
    const std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> coordinator_;
    // Touched on the main queue only.
    std::optional<WexFoundation::Task<void>> pairingTask_;
    bool hasStarted_ = false;
};

} // namespace WexCore
