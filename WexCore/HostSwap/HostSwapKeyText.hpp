#pragma once

// Host Swap keys as texts: 32 random bytes written as 43 characters of
// unpadded Base64url. A key is named on the wire by its keyID, the first 8
// bytes of SHA-256 of its bytes, so a receiver picks the key without trying
// every one and without the key itself ever travelling.

#include "WexBase/Data.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace WexCore {

inline constexpr std::size_t kHostSwapKeySize = 32;
inline constexpr std::size_t kHostSwapKeyIDSize = 8;

// A new random key text.
std::string makeHostSwapKeyText();
// The bytes as unpadded Base64url.
std::string hostSwapBase64URL(const WexBase::Data& bytes);
// The key's 32 bytes; none for any other text (a UUID, padding, wrong length).
std::optional<WexBase::Data> hostSwapKeyBytes(const std::string& keyText);
// The first 8 bytes of SHA-256 of the key's bytes.
WexBase::Data hostSwapKeyID(const WexBase::Data& keyBytes);

} // namespace WexCore
