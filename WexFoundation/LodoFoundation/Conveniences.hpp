#pragma once

// Small questions about values, errors and the process.

#include "WexFoundation/Base.hpp"
#include "WexBase/UUID.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace LodoFoundation {

// The error domain and code of a cancelled URL request; the HTTP layer
// reports a cancelled request as a WexFoundation::DomainError with them.
inline constexpr std::string_view kURLErrorDomain = "NSURLErrorDomain";
inline constexpr std::int64_t kURLErrorCancelled = -999;

template <class C>
bool isNilOrEmpty(const std::optional<C>& value) {
    return !value || std::empty(*value);
}

template <class C>
bool isNilOrEmpty(const C* value) {
    return !value || std::empty(*value);
}

// Always false: there are no interface previews here.
inline bool isSwiftUIPreview() { return false; }

// A cancelled task (WexFoundation::CancellationError) or a cancelled URL request.
bool isCancellation(const std::exception& error);
bool isCancellation(const std::exception_ptr& error);
// A DomainError of kURLErrorDomain with code kURLErrorCancelled.
bool isURLSessionCancellation(const std::exception& error);

// The short form of an identifier for log lines: the first non-empty piece
// before a "-" (the whole text when there is none). A UUID gives its first
// eight hexadecimal digits.
std::string shortID(std::string_view identifier);
std::string shortID(const WexFoundation::UUID& identifier);

// Values that carry their identifier as id() or as a field `id`.
template <class T>
    requires requires(const T& value) { value.id(); }
std::string shortID(const T& value) {
    return shortID(value.id());
}

template <class T>
    requires(requires(const T& value) { value.id; } && !requires(const T& value) { value.id(); })
std::string shortID(const T& value) {
    return shortID(value.id);
}

} // namespace LodoFoundation
