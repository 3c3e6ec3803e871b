#pragma once

// Percent-encoding of a URL path: letters, digits, "/" and the characters a
// path segment may hold as they are, every other byte as %XX.

#include <string>
#include <string_view>

namespace WexCore {

std::string percentEncodedURLPath(std::string_view path);

} // namespace WexCore
