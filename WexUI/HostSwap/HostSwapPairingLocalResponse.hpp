#pragma once

// This computer's answer to a pairing invitation, as the pairing controller
// hands it to the invitation's reply function. accept and acceptAutomatically
// lead to pairing; reject and dismiss refuse it (the other side hears a
// rejection for both); automaticAnswer repeats the answer already given to a
// resent invitation, and alternateAutomaticAnswer tells the other side that
// its invitation crossed ours and was superseded.

#include <string_view>

namespace WexUI {

enum class HostSwapPairingLocalResponse {
    accept,
    reject,
    dismiss,
    acceptAutomatically,
    automaticAnswer,
    alternateAutomaticAnswer,
};

std::string_view description(HostSwapPairingLocalResponse response);

} // namespace WexUI
