#pragma once

// What the Mac pairing step's status block shows for a phase: the mark, the
// title, the message and its tone, and the line with the pairing code.
// Qt-free; the view draws it as plain text.

#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/MacDevicePairingController.hpp"

#include <optional>
#include <string>

namespace Wexlo {

struct MacPairingPhaseStatus {
    enum class Mark { progress, empty, xmark };
    enum class Tone { secondary, green, red };

    Mark mark = Mark::progress;
    std::string title;
    std::string message;
    Tone tone = Tone::secondary;
    friend bool operator==(const MacPairingPhaseStatus&, const MacPairingPhaseStatus&) = default;

    // By the phase; in discovery the name comes from `peer` (the
    // controller's candidate), elsewhere from the phase's own peer.
    static MacPairingPhaseStatus make(const MacDevicePairingController::Phase& phase,
                                      const std::optional<WexCore::HostSwapPairingPeer>& peer);
    // "Code: 123456. Check that the other computer shows the same code."; none without a code.
    static std::optional<std::string> codeLine(const std::optional<std::string>& code);
};

} // namespace Wexlo
