#pragma once

// A hash of a value of the tree that agrees with its equality: dictionaries
// hash alike in any key order, 0.0 and -0.0 alike. For records that hold
// free-form values (command options).

#include "WexBase/Value.hpp"

#include <cstddef>

namespace WexNowPlaying {

std::size_t hashValue(const WexBase::Value& value) noexcept;
std::size_t hashValue(const WexBase::Value::Dictionary& dictionary) noexcept;

} // namespace WexNowPlaying
