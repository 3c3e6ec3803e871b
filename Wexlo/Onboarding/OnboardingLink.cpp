/*
 * Turns URL components into an OnboardingLink by checking the scheme, then the host, then for a
 * document its item, and throws at the first check that fails.
 */
#include "Wexlo/Onboarding/OnboardingLink.hpp"

#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexFoundation/Network/URLComponents.hpp"

namespace Wexlo {

const std::string& OnboardingLink::onboardingScheme() {
    static const std::string scheme = "x-wexlo-onboarding";
    return scheme;
}

const std::string& OnboardingLink::onboardingSupportLink() {
    static const std::string link = onboardingScheme() + "://support";
    return link;
}

OnboardingLink OnboardingLink::parse(const WexFoundation::URLComponents& components) {
    using LodoFoundation::TextError;
    // An absent scheme also compares unequal, so it lands here and is worded as <nil>.
    if (components.scheme != onboardingScheme()) {
        throw TextError("Invalid scheme " + (components.scheme ? LodoFoundation::quoted(*components.scheme) : "<nil>") + ".");
    }
    const auto host = components.host();
    if (!host || host->empty()) throw TextError("Missing host.");
    // Host "SUPPORT" is matched as "support", while the error at the end quotes the host as it was
    // written.
    const auto lowered = LodoFoundation::asciiLowercased(*host);
    if (lowered == "documentation") {
        const auto item = documentationItemID(components);
        if (!item) throw TextError("Missing or invalid documentation item ID.");
        return documentation(*item);
    }
    if (lowered == "support") return support();
    throw TextError("Unsupported host " + LodoFoundation::quoted(*host) + ".");
}

} // namespace Wexlo
