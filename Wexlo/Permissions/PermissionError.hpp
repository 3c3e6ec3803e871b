#pragma once

// The error of a failed permission request or status read: a DomainError of
// the permission's domain and one of its codes, with user info holding the
// failure reason and, when there is one, a recovery suggestion. The failure
// reason is also its description. Two errors are the same error when domain
// and code are equal; the user info (texts that may differ per language or
// per attempt) takes no part in equality or hashing.
//
//   PermissionError error = PermissionError::make(domain, 1, reason);
//   error.failureReason();        // reason
//   error.debugDescription();     // "<domain> error 1 - <reason>"

#include "WexBase/Error.hpp"
#include "WexBase/Value.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Wexlo {

class PermissionError : public WexBase::DomainError {
public:
    using UserInfo = std::map<std::string, WexBase::Value>;

    static constexpr const char* kFailureReasonKey = "NSLocalizedFailureReason";
    static constexpr const char* kRecoverySuggestionKey = "NSLocalizedRecoverySuggestion";

    // No domain, code 0, no user info.
    PermissionError() : PermissionError({}, 0, {}) {}
    PermissionError(std::string domain, std::int64_t code, UserInfo userInfo);

    // An error whose user info holds the failure reason and, when given, the
    // recovery suggestion.
    static PermissionError make(std::string domain, std::int64_t code, std::string failureReason,
                                std::optional<std::string> recoverySuggestion = std::nullopt);

    const std::string& errorDomain() const { return domain(); }
    std::int64_t errorCode() const { return code(); }
    const UserInfo& errorUserInfo() const { return userInfo_; }

    // The user-info failure reason when it is text, else "". Also the plain description.
    std::string failureReason() const { return errorDescription(); }
    // The user-info recovery suggestion when it is text.
    std::optional<std::string> recoverySuggestion() const;
    // "<domain> error <code> - <reason>[ - <suggestion>]".
    std::string debugDescription() const;

    friend bool operator==(const PermissionError& a, const PermissionError& b) {
        return a.domain() == b.domain() && a.code() == b.code();
    }

private:
    UserInfo userInfo_;
};

// The domain of one permission's errors: the vendor prefix, ".Permission."
// and the permission's word ("Bluetooth", "Notification").
std::string permissionErrorDomain(const std::string& word);

} // namespace Wexlo

template <>
struct std::hash<Wexlo::PermissionError> {
    std::size_t operator()(const Wexlo::PermissionError& error) const noexcept;
};
