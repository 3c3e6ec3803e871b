/*
 * Holds the fixed list of documents over a shared bundle and turns an identifier into a document,
 * with the not-found page as the last resort. Links that may be configured elsewhere go through
 * addressOrHelp(), which falls back to the help document found by the same lookup.
 */
#include "Wexlo/Documentation/DocumentationManager.hpp"

#include "WexFoundation/Localization/Bundle.hpp"

#include "WexBase/Error.hpp"
#include "platform/workspace/OpenURL.hpp"

#include <QString>
#include <QUrl>

namespace Wexlo {

DocumentationManager::DocumentationManager(std::shared_ptr<const WexFoundation::Bundle> bundle)
    : bundle_(std::move(bundle)),
      items_{{DocumentationItemID::EULA, "Documentation/Legal/EULA.html"},
             {DocumentationItemID::privacyPolicy, "Documentation/Legal/PrivacyPolicy.html"},
             {DocumentationItemID::licenses, "Documentation/Legal/Licenses.html"},
             {DocumentationItemID::scriptingWexlo, "Documentation/ScriptingWexlo.html"},
             {DocumentationItemID::help, "Documentation/Help.html"}} {
    // Tests the member, since the parameter has already been moved from.
    if (!bundle_) throw WexBase::Error("DocumentationManager needs a bundle");
}

DocumentationDocument DocumentationManager::document(DocumentationItemID id) const {
    for (const auto& item : items_) {
        if (item.id != id) continue;
        // The argument of value_or is evaluated first, so the not-found page is looked up even
        // when the document exists.
        return DocumentationDocument::make(item.id, item.resourcePath, *bundle_).value_or(notFound());
    }
    return notFound();
}

std::string DocumentationManager::addressOrHelp(std::string_view address, std::string_view section) const {
    if (platform::workspace::isOpenableURL(address) && address.starts_with("https://") &&
        !platform::workspace::isPlaceholderAddress(address)) {
        return std::string(address);
    }
    const auto url = QUrl::fromLocalFile(QString::fromStdString(document(DocumentationItemID::help).url.string()));
    // Full encoding turns a space in the path into "%20". The section is appended afterwards as
    // given, so it must already be fit for a fragment.
    auto text = url.toString(QUrl::FullyEncoded).toStdString();
    if (!section.empty()) text += "#" + std::string(section);
    return text;
}

DocumentationDocument DocumentationManager::notFound() const { return DocumentationDocument::notFound(*bundle_); }

} // namespace Wexlo

namespace Wexlo {

// The item paths start with this same folder name; change them together, or links between the
// documents are refused.
std::filesystem::path DocumentationManager::documentationFolder() const { return bundle_->resourceDirectory() / "Documentation"; }

} // namespace Wexlo
