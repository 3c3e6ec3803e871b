#include "Wexlo/Documentation/DocumentationDocument.hpp"

#include "Wexlo/Onboarding/OnboardingLink.hpp"

#include "WexFoundation/Localization/Bundle.hpp"

namespace Wexlo {

namespace {

constexpr std::string_view kRootMarker = "/__DOCUMENTATIONROOT__/";

std::string replacingAll(std::string text, std::string_view target) {
    for (auto at = text.find(target); at != std::string::npos; at = text.find(target, at)) text.erase(at, target.size());
    return text;
}

} // namespace

std::optional<DocumentationDocument> DocumentationDocument::make(DocumentationItemID id, const std::string& resourcePath,
                                                                 const WexFoundation::Bundle& bundle) {
    const std::filesystem::path rooted = std::string(kRootMarker) + resourcePath;
    const auto name = rooted.stem().string();
    auto extension = rooted.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // Only a path with a folder loses the whole marker: without one the
    // folder is "/__DOCUMENTATIONROOT__", which no resource folder matches.
    const auto folder = replacingAll(rooted.parent_path().string(), kRootMarker);
    const auto url = bundle.pathForResource(name, extension, folder);
    if (!url) return std::nullopt;
    return DocumentationDocument{id, *url, onboardingURLFor(id)};
}

DocumentationDocument DocumentationDocument::notFound(const WexFoundation::Bundle& bundle) {
    auto url = bundle.pathForResource("404", "html").value_or(bundle.resourceDirectory() / "404.html");
    return DocumentationDocument{DocumentationItemID::_404, std::move(url), onboardingURLFor(DocumentationItemID::_404)};
}

std::string DocumentationDocument::onboardingURLFor(DocumentationItemID id) {
    // Raw values are plain identifiers, so the text always forms a URL (the
    // fallback "x-wexlo-onboarding://home" is never needed).
    return OnboardingLink::onboardingScheme() + "://documentation/" + rawValue(id);
}

} // namespace Wexlo
