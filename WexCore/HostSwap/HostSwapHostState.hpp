#pragma once

// A computer's wake state with the MAC addresses at which Wake-on-LAN can
// reach it, as sent to its peers.
//
// Keyed form: "wakeState" (integer) and "wakeOnLANAddresses" (always
// written). Older peers send one address under "wakeOnLanAddress"; it is
// read when the list is missing or null, and never written.

#include "WexCore/HostSwap/HostSwapHostWakeState.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace WexCore {

struct HostSwapHostState {
    HostSwapHostWakeState wakeState = HostSwapHostWakeState::unknown;
    std::vector<std::string> wakeOnLANAddresses{};

    // The wake state's description, followed by "<WoL>" when there are addresses.
    std::string description() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static HostSwapHostState decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const HostSwapHostState&, const HostSwapHostState&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::HostSwapHostState> {
    std::size_t operator()(const WexCore::HostSwapHostState& state) const noexcept;
};
