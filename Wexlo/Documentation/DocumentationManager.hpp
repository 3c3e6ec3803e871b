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
#include <vector>

namespace WexFoundation {
class Bundle;
}

namespace Wexlo {

class DocumentationManager {
public:

    // Over the application's resources (its Bundle).
    explicit DocumentationManager(std::shared_ptr<const WexFoundation::Bundle> bundle);

    // EULA, privacyPolicy, licenses, scriptingWexlo, in this order.
    const std::vector<DocumentationItem>& items() const { return items_; }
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
