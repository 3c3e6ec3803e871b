#pragma once

// The framework's errors: domain "<vendor prefix>.WexUI", a code, the message
// as failure reason (the description) and, where one caused it, the
// underlying error.
//
//   throw WexUIError::errorWithCode(7001, "LoginUIKit framework not found");
//   WexUIError::errorWithCode(7002, "Error loading LoginUIKit framework", loadingError);

#include "WexBase/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WexUI {

class WexUIError : public WexBase::DomainError {
public:
    WexUIError(std::string domain, std::int64_t code, std::string failureReason,
               std::optional<WexBase::DomainError> underlyingError = std::nullopt);

    // An error of the framework's domain.
    static WexUIError errorWithCode(std::int64_t code, std::string message,
                                    std::optional<WexBase::DomainError> underlyingError = std::nullopt);
    // "<vendor prefix>.WexUI".
    static const std::string& domainName();

    std::string failureReason() const { return errorDescription(); }
    const std::optional<WexBase::DomainError>& underlyingError() const { return underlyingError_; }

private:
    std::optional<WexBase::DomainError> underlyingError_;
};

} // namespace WexUI
