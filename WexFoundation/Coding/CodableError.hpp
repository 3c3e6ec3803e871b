#pragma once

// Carries any error (its domain, code, texts and user information as texts)
// through coding and across processes, and is itself an error.
// Keyed form: "domain", "code", "errorDescription", then "failureReason",
// "helpAnchor" and "recoverySuggestion" only when present, then "info".

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace WexFoundation {

class CodableError : public Error {
public:
    CodableError(std::string domain, std::int64_t code, std::string errorDescription,
                 std::optional<std::string> failureReason = std::nullopt,
                 std::optional<std::string> helpAnchor = std::nullopt,
                 std::optional<std::string> recoverySuggestion = std::nullopt,
                 std::map<std::string, std::string> info = {});

    // A DomainError keeps its domain and code; a CodableError is copied; any
    // other error takes its type's name as domain and code 0.
    static CodableError from(const std::exception& error);

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    std::string errorDescription() const override { return errorDescription_; }
    const std::optional<std::string>& failureReason() const { return failureReason_; }
    const std::optional<std::string>& helpAnchor() const { return helpAnchor_; }
    const std::optional<std::string>& recoverySuggestion() const { return recoverySuggestion_; }
    const std::map<std::string, std::string>& info() const { return info_; }

    void encode(Coding::KeyedEncoder& encoder) const;
    static CodableError decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const CodableError& a, const CodableError& b);

private:
    friend struct Coding::RecordFields<CodableError>;

    std::string domain_;
    std::int64_t code_;
    std::string errorDescription_;
    std::optional<std::string> failureReason_;
    std::optional<std::string> helpAnchor_;
    std::optional<std::string> recoverySuggestion_;
    std::map<std::string, std::string> info_;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::CodableError> {
    std::size_t operator()(const WexFoundation::CodableError& error) const noexcept;
};
