/*
 * Builds permission errors from a domain, a code and user-info texts, and reads those texts back.
 * make() fills the user info, the constructor derives the description from it, and the hash uses
 * just domain and code to agree with equality.
 */
#include "Wexlo/Permissions/PermissionError.hpp"

#include "wexlo/BuildSettings.hpp"

#include <functional>

namespace Wexlo {

namespace {

// Null when the key is absent or its value is not text. The pointer refers into userInfo, so it
// must not outlive the map.
const std::string* userInfoText(const PermissionError::UserInfo& userInfo, const char* key) {
    const auto found = userInfo.find(key);
    return found == userInfo.end() ? nullptr : found->second.stringValue();
}

std::string textOrEmpty(const std::string* text) { return text ? *text : std::string(); }

} // namespace

// The base is initialised before userInfo_, so the reason is read and copied before the map is
// moved from.
PermissionError::PermissionError(std::string domain, std::int64_t code, UserInfo userInfo)
    : DomainError(std::move(domain), code, textOrEmpty(userInfoText(userInfo, kFailureReasonKey))),
      userInfo_(std::move(userInfo)) {}

PermissionError PermissionError::make(std::string domain, std::int64_t code, std::string failureReason,
                                      std::optional<std::string> recoverySuggestion) {
    UserInfo userInfo;
    userInfo.emplace(kFailureReasonKey, WexBase::Value(std::move(failureReason)));
    // Without a suggestion the key is left out, so recoverySuggestion() answers nullopt; an empty
    // suggestion is stored and comes back as an empty string.
    if (recoverySuggestion) userInfo.emplace(kRecoverySuggestionKey, WexBase::Value(std::move(*recoverySuggestion)));
    return PermissionError(std::move(domain), code, std::move(userInfo));
}

std::optional<std::string> PermissionError::recoverySuggestion() const {
    const auto* text = userInfoText(userInfo_, kRecoverySuggestionKey);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::string PermissionError::debugDescription() const {
    auto text = domain() + " error " + std::to_string(code()) + " - " + failureReason();
    if (const auto suggestion = recoverySuggestion()) text += " - " + *suggestion;
    return text;
}

std::string permissionErrorDomain(const std::string& word) {
    return std::string(wexlo::build::vendorPrefix) + ".Permission." + word;
}

} // namespace Wexlo

std::size_t std::hash<Wexlo::PermissionError>::operator()(const Wexlo::PermissionError& error) const noexcept {
    const std::size_t domain = std::hash<std::string>{}(error.domain());
    // Shifting and adding make the result depend on which part is which, unlike a plain XOR of the
    // two hashes.
    return domain ^ (std::hash<std::int64_t>{}(error.code()) + 0x9e3779b97f4a7c15ULL + (domain << 6) + (domain >> 2));
}
