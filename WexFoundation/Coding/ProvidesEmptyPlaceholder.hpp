#pragma once

// Types with an "empty" value that a defaulted field can fall back to
// (DecodableDefault::Sources::EmptyPlaceholder). Specialise
// ProvidesEmptyPlaceholder<T> with a static emptyPlaceholder().

#include <concepts>
#include <cstdint>

namespace WexFoundation {

template <class T>
struct ProvidesEmptyPlaceholder;

template <class T>
concept HasEmptyPlaceholder = requires {
    { ProvidesEmptyPlaceholder<T>::emptyPlaceholder() } -> std::convertible_to<T>;
};

// 8, not 0: the default size of a headset's colour code.
template <>
struct ProvidesEmptyPlaceholder<std::int64_t> {
    static std::int64_t emptyPlaceholder() { return 8; }
};

} // namespace WexFoundation
