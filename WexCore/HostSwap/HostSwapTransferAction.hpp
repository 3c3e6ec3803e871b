#pragma once

// The direction of one Host Swap transfer seen from this computer: it gives
// the headset away (send) or takes it over (receive). Coded as the integer
// raw value; any other integer does not decode.

#include "WexFoundation/Records/EnumTable.hpp"

#include <string_view>

namespace WexCore {

enum class HostSwapTransferAction { send, receive };

// "Send" or "Receive".
std::string_view description(HostSwapTransferAction action);
HostSwapTransferAction opposite(HostSwapTransferAction action);

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::HostSwapTransferAction> {
    using E = WexCore::HostSwapTransferAction;
    static constexpr std::string_view typeName = "HostSwapTransferAction";
    static constexpr EnumCase<E> cases[] = {
        {E::send, 0, "send"},
        {E::receive, 1, "receive"},
    };
};
