#pragma once

// An action inside onboarding named by a link of the application's scheme
// "x-wexlo-onboarding": show an in-app document, or open support.
//
//   x-wexlo-onboarding://documentation/<item raw value>   documentation(item)
//   x-wexlo-onboarding://support                          support
//
// The scheme is compared exactly, the host without regard to case (though
// the documentation item reader wants it in lower case); query and fragment
// are not read. Two links are equal (and hash alike) by case and item.
//
//   auto link = OnboardingLink::parse(*URLComponents::parse(url));   // throws a TextError

#include "Wexlo/Documentation/DocumentationItemID.hpp"

#include <string>
#include <variant>

namespace WexFoundation {
class URLComponents;
}

namespace Wexlo {

class OnboardingLink {
public:
    struct Documentation {
        DocumentationItemID item;
        friend bool operator==(const Documentation&, const Documentation&) = default;
    };
    struct Support {
        friend bool operator==(const Support&, const Support&) = default;
    };

    static OnboardingLink documentation(DocumentationItemID item) { return OnboardingLink(Documentation{item}); }
    static OnboardingLink support() { return OnboardingLink(Support{}); }

    // "x-wexlo-onboarding".
    static const std::string& onboardingScheme();
    // "x-wexlo-onboarding://support".
    static const std::string& onboardingSupportLink();

    // The link of one URL, or throws LodoFoundation::TextError, the text
    // one of: Invalid scheme "<s>".
    // (or <nil>), Missing host. (an empty host counts as none), Missing or
    // invalid documentation item ID., Unsupported host "<host as written>".
    static OnboardingLink parse(const WexFoundation::URLComponents& components);

    const std::variant<Documentation, Support>& value() const { return value_; }
    friend bool operator==(const OnboardingLink&, const OnboardingLink&) = default;

private:
    explicit OnboardingLink(std::variant<Documentation, Support> value) : value_(value) {}
    std::variant<Documentation, Support> value_;
};

} // namespace Wexlo

template <>
struct std::hash<Wexlo::OnboardingLink> {
    std::size_t operator()(const Wexlo::OnboardingLink& link) const noexcept {
        const auto* documentation = std::get_if<Wexlo::OnboardingLink::Documentation>(&link.value());
        const std::size_t kind = link.value().index();
        return documentation ? kind * 31 + std::hash<Wexlo::DocumentationItemID>()(documentation->item) : kind;
    }
};
