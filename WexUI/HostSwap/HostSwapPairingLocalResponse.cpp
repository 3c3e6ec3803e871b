/*
 * Gives each pairing answer a fixed text spelled like its enumerator. A value outside the
 * enumeration falls through the switch and comes back as "unknown"; the views point at literals,
 * so they never expire.
 */
#include "WexUI/HostSwap/HostSwapPairingLocalResponse.hpp"

namespace WexUI {

std::string_view description(HostSwapPairingLocalResponse response) {
    switch (response) {
    case HostSwapPairingLocalResponse::accept: return "accept";
    case HostSwapPairingLocalResponse::reject: return "reject";
    case HostSwapPairingLocalResponse::dismiss: return "dismiss";
    case HostSwapPairingLocalResponse::acceptAutomatically: return "acceptAutomatically";
    case HostSwapPairingLocalResponse::automaticAnswer: return "automaticAnswer";
    case HostSwapPairingLocalResponse::alternateAutomaticAnswer: return "alternateAutomaticAnswer";
    }
    return "unknown";
}

} // namespace WexUI
