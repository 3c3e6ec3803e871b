/*
 * Gives a destination its log text, its keyed form and its hash, each made by combining what the
 * device record and the host state supply for themselves.
 */
#include "WexCore/HostSwap/HostSwapDestination.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexCore {

std::string HostSwapDestination::description() const {
    return debugName() + " (" + state.description() + ")";
}

void HostSwapDestination::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("remoteHostDevice", remoteHostDevice);
    encoder.encode("state", state);
}

HostSwapDestination HostSwapDestination::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    // Read in the order encode writes, device first.
    auto device = decoder.decode<WexFoundation::Device>("remoteHostDevice");
    return {std::move(device), decoder.decode<HostSwapHostState>("state")};
}

} // namespace WexCore

std::size_t std::hash<WexCore::HostSwapDestination>::operator()(const WexCore::HostSwapDestination& destination) const noexcept {
    WexFoundation::Hasher hasher;
    // Equal destinations must hash alike, so whatever Device equality ignores, such as updatedAt,
    // must stay out of Device's hash too.
    hasher.combine(std::hash<WexFoundation::Device>{}(destination.remoteHostDevice),
                   std::hash<WexCore::HostSwapHostState>{}(destination.state));
    return hasher.finalize();
}
