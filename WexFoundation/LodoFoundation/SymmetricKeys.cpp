#include "WexFoundation/LodoFoundation/SymmetricKeys.hpp"

#include "WexFoundation/LodoFoundation/Hex.hpp"
#include "WexFoundation/LodoFoundation/Path.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

namespace LodoFoundation::SymmetricKeys {

namespace {

// Removes the prefix only when something follows it ("hex:" alone stays).
std::string_view afterPrefix(std::string_view text, std::string_view prefix) {
    return text.size() > prefix.size() ? text.substr(prefix.size()) : text;
}

bool isValidUTF8(const WexFoundation::Data& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        std::size_t length = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2;
            value = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            value = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xc0) != 0x80) return false;
            value = value << 6 | (bytes[i + k] & 0x3f);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kSmallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

} // namespace

SymmetricKey fromHexString(std::string_view text) { return SymmetricKey(dataFromHexString(text)); }

SymmetricKey fromBase64String(std::string_view text) {
    const bool hasSpace = text.find_first_of(" \t\r\n") != std::string_view::npos;
    const auto bytes = hasSpace ? std::nullopt : WexFoundation::base64Decoded(text);
    if (!bytes) throw TextError("Invalid base64 string: \"" + std::string(text) + "\"");
    return SymmetricKey(*bytes);
}

SymmetricKey dovezEncryptedArchiveCompatible(std::string_view text) {
    if (text.starts_with("hex:")) return fromHexString(afterPrefix(text, "hex:"));
    if (text.starts_with("base64:")) return fromBase64String(afterPrefix(text, "base64:"));
    return fromHexString(text);
}

SymmetricKey dovezEncryptedArchiveCompatible(const WexFoundation::Data& bytes) {
    if (isValidUTF8(bytes)) {
        try {
            return dovezEncryptedArchiveCompatible(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                                    bytes.size()));
        } catch (const TextError&) {
            // Not a key text: the bytes themselves are the key.
        }
    }
    return SymmetricKey(bytes);
}

SymmetricKey contentsOf(const std::filesystem::path& file) {
    return dovezEncryptedArchiveCompatible(Path(file.string()).mappedIfSafe());
}

} // namespace LodoFoundation::SymmetricKeys
