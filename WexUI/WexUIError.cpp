/*
 * Builds errors that carry an optional cause beside the usual domain, code and reason.
 */
#include "WexUI/WexUIError.hpp"

#include "WexUI/WexUIConstants.hpp"

namespace WexUI {

WexUIError::WexUIError(std::string domain, std::int64_t code, std::string failureReason,
                       std::optional<WexBase::DomainError> underlyingError)
    : DomainError(std::move(domain), code, std::move(failureReason)), underlyingError_(std::move(underlyingError)) {}

// Fixes the domain to domainName(), which is also the log subsystem name, so changing that name
// changes the domain of these errors too.
WexUIError WexUIError::errorWithCode(std::int64_t code, std::string message,
                                     std::optional<WexBase::DomainError> underlyingError) {
    return WexUIError(domainName(), code, std::move(message), std::move(underlyingError));
}

const std::string& WexUIError::domainName() { return WexUIConstants::subsystemName(); }

} // namespace WexUI
