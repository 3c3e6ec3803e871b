#pragma once

// The USB multiplexer's own identifier of this computer (its "SystemBUID").
// Pairing hands it to each device inside the pair record, so it is the
// identifier by which a device knows this computer; the wireless buddy
// identifier written to a device must be the same text.

#include <optional>
#include <string>

namespace WexIMD {

// Asks the USB multiplexer (one request on its socket, which
// USBMUXD_SOCKET_ADDRESS may move); none when it does not answer or answers
// something that is not a non-empty text. Never throws; any thread.
std::optional<std::string> IMDCopySystemBUID();

} // namespace WexIMD
