#pragma once

// The error that decoding a JSON text as a type throws, for tests of
// decoding failures.

#include "WexFoundation/Coding/ValueCoding.hpp"

#include <optional>
#include <string_view>

template <class T>
std::optional<WexFoundation::Coding::DecodingError> decodingFailure(std::string_view json) {
    try {
        (void)WexFoundation::Coding::fromJSON<T>(json);
    } catch (const WexFoundation::Coding::DecodingError& error) {
        return error;
    }
    return std::nullopt;
}
