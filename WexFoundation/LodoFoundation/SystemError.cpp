#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/LodoFoundation/SystemError.hpp"

#include <cstring>

namespace LodoFoundation {

WexFoundation::DomainError systemError(int errorNumber, std::string_view operation, std::string_view path) {
    std::string text(operation);
    if (!path.empty()) text += " " + LodoFoundation::quoted(path);
    text += ": ";
    text += std::strerror(errorNumber);
    return WexFoundation::DomainError(kPOSIXErrorDomain, errorNumber, std::move(text));
}

} // namespace LodoFoundation
