#pragma once

// The SHA-256 digest of bytes as 64 lower-case hexadecimal digits: the
// artwork cache key of now-playing items, equal for equal bytes everywhere.

#include "WexBase/Data.hpp"

#include <string>

namespace WexNowPlaying {

std::string SHA256Hash(const WexBase::Data& bytes);

} // namespace WexNowPlaying
