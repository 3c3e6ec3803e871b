/*
 * Makes, parses and names Host Swap keys. A key is drawn as random bytes and handed out as text;
 * the parser accepts a text only if encoding its bytes again gives the same text, and the keyID is
 * a shortened SHA-256 of the bytes.
 */
#include "WexCore/HostSwap/HostSwapKeyText.hpp"

#include "platform/crypto/Crypto.hpp"

namespace WexCore {

std::string makeHostSwapKeyText() {
    auto bytes = platform::crypto::randomBytes(kHostSwapKeySize);
    auto text = hostSwapBase64URL(bytes);
    // The text that stays is as secret as these bytes.
    platform::crypto::wipe(bytes.data(), bytes.size());
    return text;
}

std::string hostSwapBase64URL(const WexBase::Data& bytes) {
    std::string text = WexBase::base64Encoded(bytes);
    for (auto& character : text) {
        if (character == '+') character = '-';
        if (character == '/') character = '_';
    }
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

std::optional<WexBase::Data> hostSwapKeyBytes(const std::string& keyText) {
    // 32 bytes take exactly 43 unpadded characters.
    if (keyText.size() != 43) return std::nullopt;
    std::string standard = keyText;
    for (auto& character : standard) {
        if (character == '+' || character == '/' || character == '=') return std::nullopt;
        if (character == '-') character = '+';
        if (character == '_') character = '/';
    }
    // 43 characters and one '=' make 44, a multiple of four. The last character holds four key
    // bits and two spare ones, so endings E and F can give the same bytes; the check below accepts
    // just one.
    auto bytes = WexBase::base64Decoded(standard + "=");
    if (!bytes || bytes->size() != kHostSwapKeySize) return std::nullopt;
    // Only the canonical text names these bytes.
    if (hostSwapBase64URL(*bytes) != keyText) return std::nullopt;
    return bytes;
}

WexBase::Data hostSwapKeyID(const WexBase::Data& keyBytes) {
    auto digest = platform::crypto::sha256(keyBytes);
    digest.resize(kHostSwapKeyIDSize);
    return digest;
}

} // namespace WexCore
