#include "Wexlo/Permissions/PermissionError.hpp"

#include "wexlo/BuildSettings.hpp"

#include <functional>

namespace Wexlo {

PermissionError PermissionError::make(std::string domain, std::int64_t code, std::string failureReason,
                                      std::optional<std::string> recoverySuggestion) {
    PermissionError error{.errorDomain = std::move(domain), .errorCode = code};
    error.errorUserInfo.emplace(kFailureReasonKey, WexBase::Value(std::move(failureReason)));
    if (recoverySuggestion) error.errorUserInfo.emplace(kRecoverySuggestionKey, WexBase::Value(std::move(*recoverySuggestion)));
    return error;
}

namespace {

const std::string* userInfoText(const PermissionError& error, const char* key) {
    const auto found = error.errorUserInfo.find(key);
    return found == error.errorUserInfo.end() ? nullptr : found->second.stringValue();
}

} // namespace

std::string PermissionError::failureReason() const {
    const auto* text = userInfoText(*this, kFailureReasonKey);
    return text ? *text : std::string();
}

std::optional<std::string> PermissionError::recoverySuggestion() const {
    const auto* text = userInfoText(*this, kRecoverySuggestionKey);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::string PermissionError::debugDescription() const {
    auto text = errorDomain + " error " + std::to_string(errorCode) + " - " + failureReason();
    if (const auto suggestion = recoverySuggestion()) text += " - " + *suggestion;
    return text;
}

std::string permissionErrorDomain(const std::string& word) {
    return std::string(wexlo::build::vendorPrefix) + ".Permission." + word;
}

} // namespace Wexlo

std::size_t std::hash<Wexlo::PermissionError>::operator()(const Wexlo::PermissionError& error) const noexcept {
    const std::size_t domain = std::hash<std::string>{}(error.errorDomain);
    return domain ^ (std::hash<std::int64_t>{}(error.errorCode) + 0x9e3779b97f4a7c15ULL + (domain << 6) + (domain >> 2));
}
