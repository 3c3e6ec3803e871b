#pragma once

// What the about window's card names: the product's wordmark, the version and
// build, and the copyright line. All four come from the build settings, which
// always give them; an empty setting shows as empty text.
//
//   auto info = AboutWindowModel::fromBuildSettings();   // {"Wexlo®", "2.1", "512", "…"}

#include <cstddef>
#include <functional>
#include <string>

namespace Wexlo {

struct AboutWindowModel {
    std::string title;
    std::string version;
    std::string build;
    std::string copyright;

    friend bool operator==(const AboutWindowModel&, const AboutWindowModel&) = default;

    // WEXLO_WORDMARK; WEXLO_SHORT_VERSION, WEXLO_BUILD_NUMBER, WEXLO_COPYRIGHT.
    static AboutWindowModel fromBuildSettings();
    // "Version <version> (<build>)" in the user's language.
    std::string versionLine() const;
};

} // namespace Wexlo

template <>
struct std::hash<Wexlo::AboutWindowModel> {
    std::size_t operator()(const Wexlo::AboutWindowModel& model) const noexcept {
        std::size_t seed = 0;
        for (const auto* part : {&model.title, &model.version, &model.build, &model.copyright}) {
            seed ^= std::hash<std::string>()(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        }
        return seed;
    }
};
