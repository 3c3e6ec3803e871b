/*
 * Names a transfer direction and gives its reverse; in both functions, a value other than send
 * counts as receive.
 */
#include "WexCore/HostSwap/HostSwapTransferAction.hpp"

namespace WexCore {

std::string_view description(HostSwapTransferAction action) {
    return action == HostSwapTransferAction::send ? "Send" : "Receive";
}

HostSwapTransferAction opposite(HostSwapTransferAction action) {
    return action == HostSwapTransferAction::send ? HostSwapTransferAction::receive : HostSwapTransferAction::send;
}

} // namespace WexCore
