/*
 * Feeds the hasher the same four fields that equality compares, so equal values get equal hashes
 * and can serve as keys in unordered containers.
 */
#include "audio/Router/AudioRouterIOParameters.hpp"

#include "WexFoundation/Records/Hasher.hpp"
#include <bit>

std::size_t std::hash<WexAudio::AudioRouterIOParameters>::operator()(
    const WexAudio::AudioRouterIOParameters& parameters) const noexcept {
    // -0 hashes as 0, since the two compare equal.
    const float volume = parameters.volume == 0 ? 0.0F : parameters.volume;
    WexFoundation::Hasher hasher;
    hasher.combine(parameters.routeID, std::bit_cast<std::uint32_t>(volume), parameters.isMuted,
                   parameters.isInitialReport);
    return hasher.finalize();
}
