#pragma once

// What following a link inside a shown document does. Documents open
// nothing on their own: each link is decided here, and whatever is not
// clearly safe is refused.
//
//   onboarding scheme  -> the application's deep-link entry (a parsed OnboardingLink)
//   http, https        -> the desktop's browser
//   file:              -> shown in the sheet, only a regular file inside the documentation folder
//   anything else      -> refused, with the reason for the log

#include "Wexlo/Onboarding/OnboardingLink.hpp"

#include <filesystem>
#include <string>
#include <variant>

namespace Wexlo {

class DocumentationLinkPolicy {
public:
    struct OpenOnboardingLink {
        OnboardingLink link;
        friend bool operator==(const OpenOnboardingLink&, const OpenOnboardingLink&) = default;
    };
    struct OpenInBrowser {
        std::string url;
        friend bool operator==(const OpenInBrowser&, const OpenInBrowser&) = default;
    };
    struct ShowInSheet {
        // Canonical, inside the folder.
        std::filesystem::path file;
        friend bool operator==(const ShowInSheet&, const ShowInSheet&) = default;
    };
    struct Refuse {
        std::string reason;
        friend bool operator==(const Refuse&, const Refuse&) = default;
    };
    using Decision = std::variant<OpenOnboardingLink, OpenInBrowser, ShowInSheet, Refuse>;

    explicit DocumentationLinkPolicy(std::filesystem::path documentationFolder);

    // `url`: an absolute URL (relative links resolved against the shown page
    // first). A file URL's fragment is dropped from the decision.
    Decision decide(const std::string& url) const;

private:
    std::filesystem::path folder_;
};

} // namespace Wexlo
