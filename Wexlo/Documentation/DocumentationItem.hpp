#pragma once

// One built-in document: its identifier and the relative path of its HTML
// file among the application's resources (at least one folder deep).

#include "Wexlo/Documentation/DocumentationItemID.hpp"

#include <string>

namespace Wexlo {

struct DocumentationItem {
    DocumentationItemID id;
    std::string resourcePath;

    friend bool operator==(const DocumentationItem&, const DocumentationItem&) = default;
};

} // namespace Wexlo
