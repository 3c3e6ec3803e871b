#pragma once

// The release of the helper from the download quarantine before it is
// registered. This system marks no downloaded file that way, and its
// installer strips no attribute from anything: the release touches nothing
// and answers true.

#include <filesystem>
#include <optional>
#include <string>

namespace Wexlo {

struct FileManagerQuarantine {
    // The attribute name the release would look for.
    static constexpr const char* WMDovezQuarantineIdentifier = "com.dovez.quarantine";

    // True; `error` stays as it was.
    static bool releaseItemFromQuarantineAtRootURL(const std::filesystem::path& root, std::optional<std::string>* error = nullptr);
};

} // namespace Wexlo
