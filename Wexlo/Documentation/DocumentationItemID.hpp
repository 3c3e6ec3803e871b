#pragma once

// The identifier of one in-app document. Raw values equal the case names
// and are matched exactly (letter case included).
//
//   auto id = DocumentationItemID::fromOnboardingURL(*URLComponents::parse(
//       "x-wexlo-onboarding://documentation/EULA"));   // EULA

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace WexFoundation {
class URLComponents;
}

namespace Wexlo {

enum class DocumentationItemID {
    _404,
    EULA,
    privacyPolicy,
    licenses,
    scriptingWexlo,
    help,
};

std::string rawValue(DocumentationItemID id);
std::optional<DocumentationItemID> documentationItemIDFromRawValue(std::string_view raw);

// The item an onboarding documentation link names: scheme exactly
// "x-wexlo-onboarding", host exactly "documentation", the decoded path
// without one leading and one trailing "/" a raw value. Query and fragment
// are ignored; anything else gives none.
std::optional<DocumentationItemID> documentationItemID(const WexFoundation::URLComponents& onboardingURL);

} // namespace Wexlo

template <>
struct std::hash<Wexlo::DocumentationItemID> {
    std::size_t operator()(Wexlo::DocumentationItemID id) const noexcept {
        return std::hash<std::string>()(Wexlo::rawValue(id));
    }
};
