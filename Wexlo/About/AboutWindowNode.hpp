#pragma once

// One circle of the about window's live picture: a nearby LE advertiser, or
// the hero node at the centre that the animation model adds itself.

#include <cstdint>
#include <string>

namespace Wexlo {

struct AboutWindowNode {
    // Place in the layout: decides the node's angle, ring and delays.
    std::int64_t index = 0;
    // A random UUID text, never derived from the advertiser's address.
    std::string id{};
    bool isHeroNode = false;
    // dBm of the latest advertisement as the radio reported it (127: "not available").
    std::int64_t rssi = 0;
    // Drawn brightened; nodes from a provider always carry false.
    bool isHighlighted = false;

    friend bool operator==(const AboutWindowNode&, const AboutWindowNode&) = default;
};

} // namespace Wexlo
