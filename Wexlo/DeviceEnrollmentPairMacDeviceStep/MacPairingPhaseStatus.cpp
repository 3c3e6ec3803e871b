/*
 * Turns a pairing phase into the mark, texts and tone that the status block shows. make() tries
 * the phase's cases one after another and returns at the first match, filling localized formats
 * with a computer's name or an error message; codeLine() builds the code's line apart from it.
 * Neither keeps state, so a caller asks again after each change of phase, candidate or code.
 */
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/MacPairingPhaseStatus.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexFoundation/Localization/FormatString.hpp"

namespace Wexlo {

namespace {

std::string filledFormat(const std::string& format, const std::string& value) {
    return WexFoundation::FormatString::format(format, value);
}

} // namespace

MacPairingPhaseStatus MacPairingPhaseStatus::make(const MacDevicePairingController::Phase& phase,
                                                  const std::optional<WexCore::HostSwapPairingPeer>& peer) {
    using Phase = MacDevicePairingController::Phase;
    using S = WexloStrings;
    if (phase.is<Phase::Discovery>()) {
        // The candidate decides between two looks of one phase: without it the block shows
        // progress and the instructions, with it the mark goes and the title names the computer.
        if (!peer) return {Mark::progress, S::loc_DeviceEnrollmentMacSearchingMessage(), S::loc_DeviceEnrollmentMacInstructions(), Tone::secondary};
        return {Mark::empty, filledFormat(S::loc_DeviceEnrollmentMacFoundPeerMessageFormat(), peer->name),
                S::loc_DeviceEnrollmentMacReadyToPairMessage(), Tone::secondary};
    }
    if (const auto* pairing = phase.as<Phase::Pairing>()) {
        return {Mark::progress, filledFormat(S::loc_DeviceEnrollmentMacPairingInProgressMessageFormat(), pairing->peer.name),
                S::loc_DeviceEnrollmentMacWaitingForResponseMessage(), Tone::secondary};
    }
    if (phase.is<Phase::IncomingRequest>()) {
        return {Mark::progress, S::loc_DeviceEnrollmentMacPairingRequestTitle(), S::loc_DeviceEnrollmentMacPairingRequestStatusMessage(),
                Tone::secondary};
    }
    if (const auto* paired = phase.as<Phase::Paired>()) {
        return {Mark::empty, S::loc_DeviceEnrollmentMacPairedSuccessTitle(),
                filledFormat(S::loc_DeviceEnrollmentMacPairedSuccessMessageFormat(), paired->peer.name), Tone::green};
    }
    // A rejection made here has a fixed text, while one from the other side is filled with that
    // computer's name.
    if (const auto* rejected = phase.as<Phase::Rejected>()) {
        return {Mark::xmark, S::loc_DeviceEnrollmentMacPairingRejectedTitle(),
                rejected->rejectedLocally ? S::loc_DeviceEnrollmentMacPairingLocalRejectedMessage()
                                          : filledFormat(S::loc_DeviceEnrollmentMacPairingRemoteRejectedMessageFormat(), rejected->peer.name),
                Tone::red};
    }
    // Dereferenced without a check, because Failed is the one case left after the branches above.
    // A case added to Phase needs its own branch before this line, or as() gives null here.
    const auto& failed = *phase.as<Phase::Failed>();
    return {Mark::xmark, S::loc_DeviceEnrollmentMacPairingFailedTitle(),
            filledFormat(S::loc_DeviceEnrollmentMacPairingFailedMessageFormat(), failed.message), Tone::red};
}

std::optional<std::string> MacPairingPhaseStatus::codeLine(const std::optional<std::string>& code) {
    if (!code) return std::nullopt;
    return filledFormat(WexloStrings::loc_DeviceEnrollmentMacPairingCodeFormat(), *code);
}

} // namespace Wexlo
