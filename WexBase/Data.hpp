#pragma once

// Byte strings and their Base64 text form (the form byte strings take in JSON).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexBase {

using Data = std::vector<std::uint8_t>;

Data dataFromString(std::string_view text);

// Standard alphabet with padding.
std::string base64Encoded(const Data& data);
// Accepts the standard alphabet, with or without padding; white space is
// skipped. Anything else gives std::nullopt.
std::optional<Data> base64Decoded(std::string_view text);

} // namespace WexBase
