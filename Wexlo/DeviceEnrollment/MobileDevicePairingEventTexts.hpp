#pragma once

// What the pairing view says for each event of a mobile pairing session: a
// title and a message, localized. The paired message names the device and,
// with companions, the first companion only; the failure message carries
// the error's description. Both are plain text.

#include "mobile-device-client/Pairing/MobileDevicePairingSessionEvent.hpp"

#include <string>

namespace Wexlo {

std::string title(const WexIMDClient::MobileDevicePairingSessionEvent& event);
std::string message(const WexIMDClient::MobileDevicePairingSessionEvent& event);

} // namespace Wexlo
