#pragma once

// Links shown together on the about window's card, one above the other
// (vertical) or on one line with separators (horizontal).
//
// GUARANTEES
// - id() is the first link's URL; a group without links answers a fresh
//   random UUID text at each call.
// - Equal when the links (in order) and the placement are; the hash covers
//   the link count, each link's title and URL, then the placement.

#include "Wexlo/About/AboutLink.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Wexlo {

struct AboutLinkGroup {
    enum class Placement { vertical = 0, horizontal = 1 };

    std::vector<AboutLink> links;
    Placement placement = Placement::vertical;

    std::string id() const;
    friend bool operator==(const AboutLinkGroup&, const AboutLinkGroup&) = default;

    static std::int64_t rawValue(Placement placement) { return static_cast<std::int64_t>(placement); }
    static std::optional<Placement> placementFromRawValue(std::int64_t raw);
};

} // namespace Wexlo

template <>
struct std::hash<Wexlo::AboutLinkGroup> {
    std::size_t operator()(const Wexlo::AboutLinkGroup& group) const noexcept;
};
