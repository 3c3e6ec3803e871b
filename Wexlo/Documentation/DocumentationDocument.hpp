#pragma once

// A resolved in-app document: its identifier, its HTML file among the
// application's resources and the onboarding link that opens it in the
// application. A value computed on each request.
//
//   auto eula = DocumentationDocument::make(DocumentationItemID::EULA, "Documentation/Legal/EULA.html", *bundle);

#include "Wexlo/Documentation/DocumentationItemID.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace WexFoundation {
class Bundle;
}

namespace Wexlo {

struct DocumentationDocument {
    DocumentationItemID id;
    std::filesystem::path url;
    std::string onboardingURL;

    friend bool operator==(const DocumentationDocument&, const DocumentationDocument&) = default;

    // The document of `resourcePath` in `bundle`'s resources; none when the
    // file is absent. The path is split as a path rooted in a marker folder,
    // so one without a folder keeps the marker as its folder and finds
    // nothing.
    static std::optional<DocumentationDocument> make(DocumentationItemID id, const std::string& resourcePath,
                                                     const WexFoundation::Bundle& bundle);
    // The not-found page: "404.html" at the top of `bundle`'s resources, id
    // _404. Its file is required at build time; a bundle without it gives
    // the path it would have.
    static DocumentationDocument notFound(const WexFoundation::Bundle& bundle);
    // "x-wexlo-onboarding://documentation/<raw value>".
    static std::string onboardingURLFor(DocumentationItemID id);
};

} // namespace Wexlo

template <>
struct std::hash<Wexlo::DocumentationDocument> {
    std::size_t operator()(const Wexlo::DocumentationDocument& document) const noexcept {
        std::size_t seed = std::hash<Wexlo::DocumentationItemID>()(document.id);
        for (const auto& part : {document.url.string(), document.onboardingURL}) {
            seed ^= std::hash<std::string>()(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        }
        return seed;
    }
};
