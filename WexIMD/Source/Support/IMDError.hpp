#pragma once

// An error of the mobile-device layer: a domain, a signed code and user info.
// User info holds plain property-list values under text keys; underlying errors
// (one, or a list) are kept as errors so that they survive a trip through a
// reply as a chain.

#include "WexIMD/Source/Support/IMDValue.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexIMD {

// User-info keys of the platform's error convention, as they travel in replies.
inline constexpr const char* kIMDFailureReasonKey = "NSLocalizedFailureReason";
inline constexpr const char* kIMDDebugDescriptionKey = "NSDebugDescription";
inline constexpr const char* kIMDUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* kIMDMultipleUnderlyingErrorsKey = "NSMultipleUnderlyingErrorsKey";

class IMDError {
public:
    IMDError() = default;
    IMDError(std::string domain, std::int64_t code, IMDValue::Dictionary userInfo = {})
        : domain(std::move(domain)), code(code), userInfo(std::move(userInfo)) {}

    std::string domain;
    std::int64_t code = 0;
    // Plain user-info entries (failure reason, debug description, detail ...).
    IMDValue::Dictionary userInfo;
    // The error under the underlying-error key, when there is one.
    std::shared_ptr<const IMDError> underlyingError;
    // The errors under the multiple-underlying-errors key, when it held a
    // non-empty list of errors.
    std::vector<IMDError> underlyingErrors;

    // The failure reason text, when user info holds one as a string.
    std::optional<std::string> failureReason() const;
    // A text of the error for diagnostics: domain, code and failure reason.
    std::string debugDescription() const;

    friend bool operator==(const IMDError& lhs, const IMDError& rhs);
};

} // namespace WexIMD
