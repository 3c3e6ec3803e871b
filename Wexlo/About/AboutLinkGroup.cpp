/*
 * Gives a link group its identity, its hash and the way back from a raw placement number.
 */
#include "Wexlo/About/AboutLinkGroup.hpp"

#include "WexBase/UUID.hpp"

namespace Wexlo {

std::string AboutLinkGroup::id() const {
    // front() on an empty vector is undefined, so the empty case is answered first.
    return links.empty() ? WexBase::UUID().uuidString() : links.front().url;
}

std::optional<AboutLinkGroup::Placement> AboutLinkGroup::placementFromRawValue(std::int64_t raw) {
    switch (raw) {
    case 0: return Placement::vertical;
    case 1: return Placement::horizontal;
    default: return std::nullopt;
    }
}

} // namespace Wexlo

std::size_t std::hash<Wexlo::AboutLinkGroup>::operator()(const Wexlo::AboutLinkGroup& group) const noexcept {
    std::size_t seed = 0;
    const auto combine = [&seed](std::size_t value) {
        // The shifts mix in the running seed, so the order of combine calls counts: swapping two
        // links normally changes the hash.
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(group.links.size());
    for (const auto& link : group.links) {
        combine(std::hash<std::string>()(link.title));
        combine(std::hash<std::string>()(link.url));
    }
    combine(std::hash<std::int64_t>()(Wexlo::AboutLinkGroup::rawValue(group.placement)));
    return seed;
}
