#pragma once

// The answer of an asynchronous or cross-process call: a value, or the one
// DomainError (domain, code, message) that says why there is none. Calls
// that answer in place throw instead; an Outcome is what a completion or a
// bus reply carries. OutcomeWire is the error's form on a bus.
//
//   Outcome<Device> found = device;
//   Outcome<Device> missing = DomainError(domain, Code::noHeadset, "No headset is connected.");
//   if (const auto* value = found.value()) use(*value);
//   else if (missing.error()->is(domain, Code::noHeadset)) ...
//   Outcome<void> done;                    // success without a value
//
// The message is the text the failing side made for whoever shows it; a
// caller decides by domain and code, never by the message.

#include "WexBase/Error.hpp"
#include "WexBase/Value.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace WexBase {

template <class T>
class Outcome {
    template <class U>
    static constexpr bool isValue = std::is_constructible_v<T, U&&> &&
                                    !std::is_base_of_v<DomainError, std::decay_t<U>> &&
                                    !std::is_same_v<std::decay_t<U>, Outcome>;

public:
    template <class U = T, std::enable_if_t<isValue<U>, int> = 0>
    Outcome(U&& value) : storage_(std::in_place_index<0>, std::forward<U>(value)) {}
    Outcome(DomainError error) : storage_(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return storage_.index() == 0; }
    // The value, or null on a failure.
    const T* value() const { return std::get_if<0>(&storage_); }
    T* value() { return std::get_if<0>(&storage_); }
    // The error, or null on success.
    const DomainError* error() const { return std::get_if<1>(&storage_); }
    // The value; throws the error.
    T& valueOrThrow() & {
        if (const auto* failure = error()) throw *failure;
        return std::get<0>(storage_);
    }
    T valueOrThrow() && { return std::move(valueOrThrow()); }

    friend bool operator==(const Outcome&, const Outcome&) = default;

private:
    std::variant<T, DomainError> storage_;
};

// Success without a value, or the error.
template <>
class Outcome<void> {
public:
    Outcome() = default;
    Outcome(DomainError error) : error_(std::move(error)) {}

    bool hasValue() const { return !error_; }
    const DomainError* error() const { return error_ ? &*error_ : nullptr; }
    // Throws the error.
    void valueOrThrow() const {
        if (error_) throw *error_;
    }

    friend bool operator==(const Outcome&, const Outcome&) = default;

private:
    std::optional<DomainError> error_;
};

// The error's form on a bus: a dictionary {"domain": text, "code": integer,
// "message": text} in the value tree, and its compact JSON as text where the
// bus carries text only (the description of a bus error). Domains and codes
// pass as they are, known to this program or not; the reader of a domain
// maps its codes.
struct OutcomeWire {
    static Value value(const DomainError& error);
    // None when value is not that dictionary.
    static std::optional<DomainError> fromValue(const Value& value);

    static std::string text(const DomainError& error);
    // Text that is not the form (a plain reason, as older peers send) reads
    // as an error of unreadableDomain(), code 0, with the text as its message.
    static DomainError fromText(std::string_view text);

    // "<vendor prefix>.Outcome": an error whose cause did not cross intact.
    static const std::string& unreadableDomain();
};

} // namespace WexBase
