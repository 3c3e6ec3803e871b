#pragma once

// Moves a headset's pairing between this computer and a paired computer:
// one HostSwapTransferOperation per transfer on each side, driven in the
// operation's calling order over HostSwapTransferMessage steps, with the
// driver as the operations' delegate.
//
//   receiver                              sender
//   receive() ── request ───────────────▶ release (name captured, unpaired)
//   acquire (pairing slot, 1 + 3 tries) ◀── released(name)
//   PIN asked ── pin ───────────────────▶ shows the PIN
//   number to compare: asked here (answerNumericComparison)
//   paired, name restored ── acquired ──▶ confirms
//   both finish; the headset's record becomes peripheralDeviceAfterTransfer.
//
// send() on the sending computer first offers the headset; the receiver
// then asks for it as above.
//
// GUARANTEES
// - Every step has a time-out on the main queue's clock; one that passes
//   ends the transfer on this side with `timedOut` and tells the other side.
// - cancel(), a "cancel" from the other side, the other computer's
//   connection lost or Host Swap switched off (peerDisconnected()) end the
//   transfer with `cancelled` on both sides, at once: the operation
//   finishes then, whatever Bluetooth work it still stops.
// - A transfer still running after Timeouts::reminder is told to the user
//   (Options::notify) with the computer that pairs the headset, and so is
//   its end; a number the headset asks to compare is told at once.
// - A step that cannot be sent while a transfer runs ends it with
//   `remoteNotConnected`, which the user reads in its progress.
// - A send that ends after this computer removed its pairing and before
//   the other confirmed its own re-pairs the headset here at once
//   (HostSwapOrphanedPeripheralAcquisition) and tells the user the outcome
//   (Options::notify). A receive that is stopped after its pairing took
//   removes that pairing, so the headset ends paired on one side only.
// - A message for a transfer this computer does not run, from a computer
//   that is not the transfer's peer, or out of order is logged and dropped.
// - One transfer per headset at a time: another answers `conflict`. A
//   stopped receive whose pairing is still torn down or undone does not
//   refuse the next transfer: that one pairs once it is over.
// - All state lives on the main queue; every public member may be called
//   from any thread. Observers and Options callbacks run on the main queue.
//   The Bluetooth work runs on the task pool, never on the main queue.
//
//   auto driver = HostSwapTransferDriver::make({.send = sendOnChannel, .hardware = live, ...});
//   channel.onMessage = [&](auto& peer, auto& message) { if (message.transfer) driver->received(peer, *message.transfer); };
//   auto token = driver->observe([](const HostSwapTransferProgress& p) { hud.show(p.shortText); });
//   auto started = driver->receive(remoteHeadset, peerID);   // the id, or the error

#include "WexUI/HostSwap/HostSwapTransferMessage.hpp"
#include "WexCore/HostSwap/HostSwapTransferAction.hpp"
#include "WexCore/HostSwap/HostSwapTransferHardware.hpp"
#include "WexCore/HostSwap/HostSwapTransferOperationError.hpp"
#include "WexCore/HostSwap/ModernHostSwapTransferState.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexBase/Cancellable.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace WexCore {
class HostSwapPeripheralAcquisitionCoordinator;
}

namespace WexUI {

// Where one transfer stands, as the user sees it.
struct HostSwapTransferProgress {
    // After a failed send: the re-pairing of the headset on this computer.
    enum class Reacquisition { none, running, succeeded, failed };

    std::string transferID{};
    WexCore::HostSwapTransferAction action = WexCore::HostSwapTransferAction::send;
    // The other computer: its host id and display name.
    std::string peerID{};
    std::string peerName{};
    // The headset as this computer knows it (after the finish: its record
    // after the transfer).
    WexFoundation::Device peripheral{};
    std::string peripheralName{};
    WexCore::ModernHostSwapTransferState state{};
    // The state's text for the action HUD, and its full text (the picker's).
    std::string shortText{};
    std::string longText{};
    bool isFinished = false;
    // Why it ended, when it did not succeed.
    std::optional<WexCore::HostSwapTransferOperationError> error{};
    Reacquisition reacquisition = Reacquisition::none;

    bool succeeded() const { return isFinished && !error; }
};

class HostSwapTransferDriver : public std::enable_shared_from_this<HostSwapTransferDriver> {
public:
    struct Timeouts {
        // The other side's first answer (a request after an offer, the
        // released after a request).
        std::chrono::milliseconds answer{std::chrono::seconds(30)};
        // The receiver's pairing, PIN entry included, after the release.
        std::chrono::milliseconds acquisition{std::chrono::minutes(5)};
        // After this the user is told that the transfer still runs.
        std::chrono::milliseconds reminder{std::chrono::seconds(5)};
    };

    struct Options {
        // Required: sends a step to a connected peer; false when it cannot.
        std::function<bool(const std::string& peerID, const HostSwapTransferMessage&)> send{};
        // Required: the process's one pairing slot.
        std::shared_ptr<WexCore::HostSwapPeripheralAcquisitionCoordinator> pairingSlot{};
        // Required: the Bluetooth seam (HostSwapTransferHardware::live in a program).
        WexCore::HostSwapTransferHardware hardware{};
        // Required: this computer's device record (kind host).
        std::function<WexFoundation::Device()> hostDevice{};
        // This computer's own headset with that address (paired here), if any.
        std::function<std::optional<WexFoundation::Device>(const WexFoundation::WCBluetoothAddress&)> localPeripheral =
            [](const WexFoundation::WCBluetoothAddress&) { return std::optional<WexFoundation::Device>(); };
        // A paired computer's record (its destination), if known.
        std::function<std::optional<WexFoundation::Device>(const std::string& peerID)> peerDevice =
            [](const std::string&) { return std::optional<WexFoundation::Device>(); };
        // The name the user reads for a device (plain text).
        std::function<std::string(const WexFoundation::Device&)> displayName = [](const WexFoundation::Device& device) {
            return device.defaultDisplayName();
        };
        // A transfer moved the headset: its record after the transfer.
        std::function<void(const WexFoundation::Device&)> peripheralMoved = [](const WexFoundation::Device&) {};
        // Tells the user something that outlives the moment (a transfer that
        // takes a while and its end, a number to compare, the outcome of a
        // re-pairing): a title and a body, plain text.
        std::function<void(const std::string& title, const std::string& body)> notify = [](const std::string&,
                                                                                         const std::string&) {};
        Timeouts timeouts{};
    };

    using Started = std::variant<std::string, WexCore::HostSwapTransferOperationError>;

    static std::shared_ptr<HostSwapTransferDriver> make(Options options);
    ~HostSwapTransferDriver();
    HostSwapTransferDriver(const HostSwapTransferDriver&) = delete;
    HostSwapTransferDriver& operator=(const HostSwapTransferDriver&) = delete;

    // --- The user's requests. Each answers the new transfer's id, or why it
    // cannot start (`remoteNotConnected`, `peripheralUnavailable`,
    // `conflict`, `invalidRequest`).
    // Gives this computer's headset to the paired computer `destinationID`.
    Started send(const WexFoundation::Device& peripheral, const std::string& destinationID);
    // Takes over the headset `peripheral` of the paired computer `sourceID`.
    Started receive(const WexFoundation::Device& peripheral, const std::string& sourceID);
    // Ends a running transfer as cancelled, on both sides; a finished or
    // unknown id changes nothing.
    void cancel(const std::string& transferID);
    // The user's answer to the number a receiving transfer's headset asks to
    // compare (its state LocalDeviceNumericComparison); false when none waits.
    bool answerNumericComparison(const std::string& transferID, bool accepted);

    // The transfers of this run, oldest first: every running one and the
    // last 16 that ended.
    std::vector<HostSwapTransferProgress> transfers() const;
    // Called with a transfer's progress at every change, until the token ends.
    [[nodiscard]] WexBase::Cancellable observe(std::function<void(const HostSwapTransferProgress&)> observer);

    // --- The channel's side.
    // A step from a connected, paired computer.
    void received(const std::string& peerID, const HostSwapTransferMessage& message);
    // The computer's connection ended: its transfers end as cancelled.
    void peerDisconnected(const std::string& peerID);
    // Ends every transfer as cancelled, on both sides, and starts no other
    // (the helper stopping). Their Bluetooth work ends on its own, bounded
    // by the hardware's time-outs; a headset left orphaned is still re-paired.
    void invalidate();

    struct Impl;

private:
    explicit HostSwapTransferDriver(Options options);
    std::shared_ptr<Impl> impl_;
};

} // namespace WexUI
