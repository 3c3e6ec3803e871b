#include "Wexlo/Onboarding/OnboardingLink.hpp"

#include "Wexlo/Documentation/DocumentationDocument.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexFoundation/Network/URLComponents.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using Wexlo::DocumentationItemID;
using Wexlo::OnboardingLink;

namespace {

// The link of `url`, or the text it failed with.
std::variant<OnboardingLink, std::string> parse(const std::string& url) {
    try {
        return OnboardingLink::parse(*WexFoundation::URLComponents::parse(url));
    } catch (const LodoFoundation::TextError& error) {
        return std::string(error.errorDescription());
    }
}

TEST(OnboardingLink, ParsesTheSchemesTwoHostsAndNamesEachFailure) {
    const auto eula = OnboardingLink::documentation(DocumentationItemID::EULA);
    const std::string invalidItem = "Missing or invalid documentation item ID.";
    const struct {
        std::string url;
        std::variant<OnboardingLink, std::string> expected;
    } cases[] = {
        {"x-wexlo-onboarding://support", OnboardingLink::support()},
        {"x-wexlo-onboarding://SUPPORT", OnboardingLink::support()},
        {"X-WEXLO-ONBOARDING://support", "Invalid scheme \"X-WEXLO-ONBOARDING\"."},
        {"//support", "Invalid scheme <nil>."},
        {Wexlo::DocumentationDocument::onboardingURLFor(DocumentationItemID::EULA), eula},
        {"x-wexlo-onboarding://documentation/EULA/", eula},
        {"x-wexlo-onboarding://documentation/%45ULA", eula},
        {"x-wexlo-onboarding://documentation/EULA//", invalidItem},
        {"x-wexlo-onboarding://documentation/eula", invalidItem},
        {"x-wexlo-onboarding://Documentation/EULA", invalidItem},
        {"x-wexlo-onboarding://documentation", invalidItem},
        {"x-wexlo-onboarding:support", "Missing host."},
        {"x-wexlo-onboarding:///support", "Missing host."},
        {"x-wexlo-onboarding://home", "Unsupported host \"home\"."},
        {"x-wexlo-onboarding://Home/x", "Unsupported host \"Home\"."},
        {OnboardingLink::onboardingSupportLink(), OnboardingLink::support()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.url), c.expected) << c.url;
    }
}

TEST(OnboardingLink, EqualAndHashedByCaseAndItem) {
    const std::unordered_set<OnboardingLink> links{
        OnboardingLink::support(), OnboardingLink::support(), OnboardingLink::documentation(DocumentationItemID::EULA),
        OnboardingLink::documentation(DocumentationItemID::EULA),
        OnboardingLink::documentation(DocumentationItemID::licenses)};
    EXPECT_EQ(links.size(), 3u);
    EXPECT_NE(OnboardingLink::documentation(DocumentationItemID::_404), OnboardingLink::support());
}

} // namespace
