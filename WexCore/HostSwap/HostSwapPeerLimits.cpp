/*
 * Reads a peer's texts and refuses the long ones; both readers share one check, so they keep the
 * same limit.
 */
#include "WexCore/HostSwap/HostSwapPeerLimits.hpp"

namespace WexCore {

namespace {

std::string checked(const WexFoundation::Coding::KeyedDecoder& decoder, std::string_view key, std::string text) {
    // Counts bytes, not characters: 1024 bytes pass and 1025 are refused.
    if (text.size() > kHostSwapMaxPeerTextBytes) {
        decoder.throwDataCorrupted(key, "Text longer than " + std::to_string(kHostSwapMaxPeerTextBytes) + " bytes.");
    }
    return text;
}

} // namespace

std::string decodePeerText(const WexFoundation::Coding::KeyedDecoder& decoder, std::string_view key) {
    return checked(decoder, key, decoder.decode<std::string>(key));
}

std::optional<std::string> decodePeerTextIfPresent(const WexFoundation::Coding::KeyedDecoder& decoder, std::string_view key) {
    auto text = decoder.decodeIfPresent<std::string>(key);
    // A missing text is not an error here and stays distinct from an empty one.
    if (!text) return std::nullopt;
    return checked(decoder, key, std::move(*text));
}

} // namespace WexCore
