/*
 * Converts document identifiers to text and back through one table, so the two directions agree as
 * long as no identifier or text is listed twice. An onboarding link is checked for scheme and host
 * first; its trimmed path then goes through the same lookup.
 */
#include "Wexlo/Documentation/DocumentationItemID.hpp"

#include "Wexlo/Onboarding/OnboardingLink.hpp"

#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/Network/URLComponents.hpp"

#include <array>
#include <utility>

namespace Wexlo {

namespace {

// An enumerator without a row here turns into an empty string and can't be reached from a link.
constexpr std::array<std::pair<DocumentationItemID, std::string_view>, 6> kRawValues{{
    {DocumentationItemID::_404, "_404"},
    {DocumentationItemID::EULA, "EULA"},
    {DocumentationItemID::privacyPolicy, "privacyPolicy"},
    {DocumentationItemID::licenses, "licenses"},
    {DocumentationItemID::scriptingWexlo, "scriptingWexlo"},
    {DocumentationItemID::help, "help"},
}};

} // namespace

std::string rawValue(DocumentationItemID id) {
    for (const auto& [value, raw] : kRawValues) {
        if (value == id) return std::string(raw);
    }
    return {};
}

std::optional<DocumentationItemID> documentationItemIDFromRawValue(std::string_view raw) {
    for (const auto& [value, text] : kRawValues) {
        if (text == raw) return value;
    }
    return std::nullopt;
}

std::optional<DocumentationItemID> documentationItemID(const WexFoundation::URLComponents& onboardingURL) {
    // An absent scheme compares unequal to the string, so a relative URL ends here.
    if (onboardingURL.scheme != OnboardingLink::onboardingScheme()) return std::nullopt;
    if (onboardingURL.host() != "documentation") return std::nullopt;
    using LodoFoundation::removingPrefix, LodoFoundation::removingSuffix;
    // "/EULA/" becomes "EULA" and matches; "//EULA" keeps one slash and matches no row.
    return documentationItemIDFromRawValue(removingSuffix(removingPrefix(onboardingURL.path(), "/"), "/"));
}

} // namespace Wexlo
