#pragma once

// The about window's links and the one way they open.
//
// GUARANTEES
// - linkGroups(): exactly one horizontal group: the EULA and the
//   acknowledgements (file URLs of the in-app documents) and the support
//   address (the build setting WEXLO_SUPPORT_URL, an https address checked
//   when the build is configured; the application passes the help
//   document's support section instead while that address is the build's
//   .invalid stand-in).
// - open() hands a link to the workspace only when it is a file inside the
//   documentation folder or the support address itself; anything else is
//   refused and nothing opens. A link the workspace cannot open fails
//   silently.
//
//   AboutWindowLinks links(documentation, workspace);
//   for (const auto& group : links.linkGroups()) show(group);
//   links.open(group.links[2]);

#include "Wexlo/About/AboutLinkGroup.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::workspace {
class Workspace;
}

namespace Wexlo {

class DocumentationManager;

class AboutWindowLinks {
public:
    // The build's support address.
    static const char* defaultSupportURL();

    AboutWindowLinks(std::shared_ptr<const DocumentationManager> documentation,
                     std::shared_ptr<platform::workspace::Workspace> workspace,
                     std::string supportURL = defaultSupportURL());

    // Built afresh at each call.
    std::vector<AboutLinkGroup> linkGroups() const;
    // True when the link was one of ours and the workspace took it.
    bool open(const AboutLink& link) const;

private:
    bool isOurs(const AboutLink& link) const;

    std::shared_ptr<const DocumentationManager> documentation_;
    std::shared_ptr<platform::workspace::Workspace> workspace_;
    std::string supportURL_;
};

} // namespace Wexlo
