#pragma once

// Bounds on what a peer computer may send: a text over 1 KiB or a device
// snapshot over 256 devices is refused while decoding (data corrupted), so
// a hostile or broken peer cannot make us hold or log arbitrary amounts.

#include "WexFoundation/Coding/KeyedCoding.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace WexCore {

inline constexpr std::size_t kHostSwapMaxPeerTextBytes = 1024;
inline constexpr std::size_t kHostSwapMaxSnapshotDevices = 256;

// The text under key, refused when longer than kHostSwapMaxPeerTextBytes.
std::string decodePeerText(const WexFoundation::Coding::KeyedDecoder& decoder, std::string_view key);
std::optional<std::string> decodePeerTextIfPresent(const WexFoundation::Coding::KeyedDecoder& decoder, std::string_view key);

} // namespace WexCore
