/*
 * Turns a host's wake state and Wake-on-LAN addresses into display text, into keyed form and back,
 * and into a hash. Decoding takes the newer list when there is one and otherwise wraps the single
 * older address in a list, so later code deals with one shape.
 */
#include "WexCore/HostSwap/HostSwapHostState.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexCore {

std::string_view description(HostSwapHostWakeState state) {
    switch (state) {
    case HostSwapHostWakeState::sleeping: return "Sleeping";
    case HostSwapHostWakeState::darkWake: return "Dark Wake";
    case HostSwapHostWakeState::userWake: return "User Wake";
    case HostSwapHostWakeState::unknown: break;
    }
    // Reached for unknown and for a value that matches no enumerator.
    return "Unknown";
}

std::string HostSwapHostState::description() const {
    std::string text(WexCore::description(wakeState));
    if (!wakeOnLANAddresses.empty()) text += "<WoL>";
    return text;
}

void HostSwapHostState::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("wakeState", wakeState);
    encoder.encode("wakeOnLANAddresses", wakeOnLANAddresses);
}

HostSwapHostState HostSwapHostState::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    HostSwapHostState state{.wakeState = decoder.decode<HostSwapHostWakeState>("wakeState")};
    // A list that is present but empty still wins: with an empty list and an old single address,
    // the result has no addresses.
    if (auto list = decoder.decodeIfPresent<std::vector<std::string>>("wakeOnLANAddresses")) {
        state.wakeOnLANAddresses = std::move(*list);
    } else if (auto legacy = decoder.decodeIfPresent<std::string>("wakeOnLanAddress")) {
        state.wakeOnLANAddresses = {std::move(*legacy)};
    }
    return state;
}

} // namespace WexCore

std::size_t std::hash<WexCore::HostSwapHostState>::operator()(const WexCore::HostSwapHostState& state) const noexcept {
    WexFoundation::Hasher hasher;
    // Covers the fields that == compares, in order, so equal states hash alike.
    hasher.combine(state.wakeState, state.wakeOnLANAddresses.size());
    for (const auto& address : state.wakeOnLANAddresses) hasher.combine(address);
    return hasher.finalize();
}
