#pragma once

// One link of the about window's card: its title and the URL it opens.
// Identified by the URL's text.

#include <cstddef>
#include <functional>
#include <string>

namespace Wexlo {

struct AboutLink {
    std::string title;
    std::string url;

    const std::string& id() const { return url; }
    friend bool operator==(const AboutLink&, const AboutLink&) = default;
};

} // namespace Wexlo

template <>
struct std::hash<Wexlo::AboutLink> {
    std::size_t operator()(const Wexlo::AboutLink& link) const noexcept {
        const std::size_t seed = std::hash<std::string>()(link.title);
        return seed ^ (std::hash<std::string>()(link.url) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};
