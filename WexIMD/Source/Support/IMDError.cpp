#include "WexIMD/Source/Support/IMDError.hpp"

#include <fmt/format.h>

namespace WexIMD {

std::optional<std::string> IMDError::failureReason() const {
    const auto* found = userInfo.find(kIMDFailureReasonKey);
    if (found == nullptr || found->stringValue() == nullptr) {
        return std::nullopt;
    }
    return *found->stringValue();
}

std::string IMDError::debugDescription() const {
    return fmt::format("Error Domain={} Code={} \"{}\"", domain, code,
                       failureReason().value_or("(null)"));
}

bool operator==(const IMDError& lhs, const IMDError& rhs) {
    const bool sameUnderlying =
        (lhs.underlyingError == nullptr) == (rhs.underlyingError == nullptr) &&
        (lhs.underlyingError == nullptr || *lhs.underlyingError == *rhs.underlyingError);
    return lhs.domain == rhs.domain && lhs.code == rhs.code && lhs.userInfo == rhs.userInfo &&
           sameUnderlying && lhs.underlyingErrors == rhs.underlyingErrors;
}

} // namespace WexIMD
