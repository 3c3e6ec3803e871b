#include "mobile-device-client/Replies/IMDClientError.hpp"

#include <fmt/format.h>

#include <map>
#include <string>

namespace WexIMDClient {

namespace {

std::string describe(const WexIMD::IMDError& error) {
    if (auto reason = error.failureReason()) return *reason;
    return fmt::format("The operation couldn\u2019t be completed. ({} error {}.)", error.domain, error.code);
}

} // namespace

IMDClientError::IMDClientError(WexIMD::IMDError error)
    : DomainError(error.domain, error.code, describe(error)), error_(std::move(error)) {}

WexFoundation::CodableError codableError(const WexIMD::IMDError& error) {
    std::map<std::string, std::string> info;
    for (const auto& entry : error.userInfo) {
        const std::string* text = entry.value.stringValue();
        info.emplace(entry.key, text != nullptr ? *text : entry.value.description());
    }
    return WexFoundation::CodableError(error.domain, error.code, describe(error), error.failureReason(),
                                       std::nullopt, std::nullopt, std::move(info));
}

} // namespace WexIMDClient
