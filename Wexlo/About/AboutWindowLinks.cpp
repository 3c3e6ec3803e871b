#include "Wexlo/About/AboutWindowLinks.hpp"

#include "Wexlo/Documentation/DocumentationLinkPolicy.hpp"
#include "Wexlo/Documentation/DocumentationManager.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "platform/workspace/Workspace.hpp"

#include <QString>
#include <QUrl>

namespace Wexlo {

namespace {

std::string fileURL(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

const char* AboutWindowLinks::defaultSupportURL() { return WEXLO_SUPPORT_URL; }

AboutWindowLinks::AboutWindowLinks(std::shared_ptr<const DocumentationManager> documentation,
                                   std::shared_ptr<platform::workspace::Workspace> workspace, std::string supportURL)
    : documentation_(std::move(documentation)), workspace_(std::move(workspace)), supportURL_(std::move(supportURL)) {}

std::vector<AboutLinkGroup> AboutWindowLinks::linkGroups() const {
    using Strings = WexFoundation::LocalizedStrings;
    return {{.links = {{Strings::EULA_LINK(), fileURL(documentation_->document(DocumentationItemID::EULA).url)},
                       {Strings::THIRD_PARTY_LICENSES_LINK(),
                        fileURL(documentation_->document(DocumentationItemID::licenses).url)},
                       {Strings::SUPPORT_LINK(), supportURL_}},
             .placement = AboutLinkGroup::Placement::horizontal}};
}

bool AboutWindowLinks::isOurs(const AboutLink& link) const {
    // Only the card's own targets, and each still what it should be: the
    // support address, or a document file inside the documentation (or the
    // not-found page that stands in for a missing one).
    bool listed = false;
    for (const auto& group : linkGroups()) {
        for (const auto& candidate : group.links) listed = listed || candidate.url == link.url;
    }
    if (!listed) return false;
    if (link.url == supportURL_ && link.url.starts_with("https://")) return true;
    // A document may be opened at a section (the help document's support part).
    const auto document = link.url == supportURL_ ? link.url.substr(0, link.url.find('#')) : link.url;
    const auto decision = DocumentationLinkPolicy(documentation_->documentationFolder()).decide(document);
    return std::holds_alternative<DocumentationLinkPolicy::ShowInSheet>(decision) ||
           link.url == fileURL(documentation_->notFound().url);
}

bool AboutWindowLinks::open(const AboutLink& link) const {
    return isOurs(link) && workspace_->openURL(link.url);
}

} // namespace Wexlo
