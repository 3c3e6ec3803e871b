/*
 * Reports success without using the path or writing to the error.
 */
#include "Wexlo/Install/FileManagerQuarantine.hpp"

namespace Wexlo {

bool FileManagerQuarantine::releaseItemFromQuarantineAtRootURL(const std::filesystem::path&, std::optional<std::string>*) {
    return true;
}

} // namespace Wexlo
