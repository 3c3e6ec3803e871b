#pragma once

// The one base of every error the system throws. A subclass either passes its
// description to the constructor or overrides errorDescription().

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>

namespace WexBase {

class Error : public std::exception {
public:
    explicit Error(std::string description = {}) : description_(std::move(description)) {}

    // The localized, user-facing description.
    virtual std::string errorDescription() const { return description_; }
    // A shorter text for HUDs, when the error has one.
    virtual std::optional<std::string> shortErrorDescription() const { return std::nullopt; }

    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

// An error identified by a domain and a code, with a description, so that
// callers match on (domain, code) rather than on text. Extra user-info
// travels in the owning layer's types.
class DomainError : public Error {
public:
    DomainError(std::string domain, std::int64_t code, std::string description)
        : Error(std::move(description)), domain_(std::move(domain)), code_(code) {}
    // The same with a domain's enumerated code.
    template <class Code, std::enable_if_t<std::is_enum_v<Code>, int> = 0>
    DomainError(std::string domain, Code code, std::string description)
        : DomainError(std::move(domain), static_cast<std::int64_t>(code), std::move(description)) {}

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    // True when the error is this domain's code.
    template <class Code>
    bool is(const std::string& domain, Code code) const {
        return domain_ == domain && code_ == static_cast<std::int64_t>(code);
    }

    // The same error: domain, code and description agree.
    friend bool operator==(const DomainError& a, const DomainError& b) {
        return a.domain_ == b.domain_ && a.code_ == b.code_ && a.errorDescription() == b.errorDescription();
    }

private:
    std::string domain_;
    std::int64_t code_;
};

} // namespace WexBase
