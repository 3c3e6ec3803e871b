#pragma once

// The in-app documents: the built-in item list and the lookup of a
// document, always answered (the not-found page stands in for an identifier
// without an item and for an item whose file is absent).
//
// GUARANTEES
// - items() never changes; document() reads the bundle at each call and
//   logs nothing.
//
//   auto eula = documentation->document(DocumentationItemID::EULA).url;

#include "Wexlo/Documentation/DocumentationDocument.hpp"
#include "Wexlo/Documentation/DocumentationItem.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace WexFoundation {
class Bundle;
}

namespace Wexlo {

class DocumentationManager {
public:

    // Over the application's resources (its Bundle).
    explicit DocumentationManager(std::shared_ptr<const WexFoundation::Bundle> bundle);

    // EULA, privacyPolicy, licenses, scriptingWexlo, help, in this order.
    const std::vector<DocumentationItem>& items() const { return items_; }
    // The address a link opens: `address` when it is one a distributor set
    // (an https address outside the reserved .invalid domain), else the file
    // URL of the help document at its section (an element id).
    std::string addressOrHelp(std::string_view address, std::string_view section) const;
    // The first item's document, else notFound (later items are not tried).
    DocumentationDocument document(DocumentationItemID id) const;
    DocumentationDocument notFound() const;
    // The folder of the items' files: links inside documents may show files
    // from here, nowhere else.
    std::filesystem::path documentationFolder() const;

private:
    std::shared_ptr<const WexFoundation::Bundle> bundle_;
    std::vector<DocumentationItem> items_;
};

} // namespace Wexlo
