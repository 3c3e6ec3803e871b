#pragma once

// Byte counts and durations as the feedback form writes them.
//
//   formattedByteCount(9437184, ByteCountStyle::binary)    "9 MB"
//   formattedByteCount(17179869184, ByteCountStyle::file)   "17.18 GB"
//   formattedUptime(93784)                                  "1d 2hr 3min 4sec"

#include <cstdint>
#include <optional>
#include <string>

namespace TellkitCore {

// binary: units of 1,024 bytes; file: units of 1,000 bytes.
enum class ByteCountStyle { file, binary };

// "Zero KB", "1 byte", "N bytes" below one unit; then KB with no decimals,
// MB with one, GB and above with two, trailing zeros dropped. Negative
// counts keep their sign.
std::string formattedByteCount(std::int64_t bytes, ByteCountStyle style);

// Days, hours, minutes and whole seconds in brief units, zero units left out
// ("0sec" for less than a second); none for a negative or non-finite value.
std::optional<std::string> formattedUptime(double seconds);

} // namespace TellkitCore
