#pragma once

// The low-order bytes of a host's Bluetooth address as the statistics store
// keeps them: one big-endian integer (the hostLSB signal, sessions, host
// affinity), and back to bytes for answers.

#include "WexBase/Data.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace WexStats {

// The bytes read as one big-endian integer (12 34 56 gives 0x123456). Absent
// for no bytes or more than 7 (so the value is never negative).
std::optional<std::int64_t> int64FromAddressLSB(const WexBase::Data& bytes);

// The shortest big-endian bytes of the value, padded in front with zeros to
// at least byteCount bytes and never cut (0x01020304 with 3 gives four
// bytes). 0 and negative values give byteCount zero bytes.
WexBase::Data addressLSBData(std::int64_t value, std::size_t byteCount);

} // namespace WexStats
