#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/LodoFoundation/SymmetricKeys.hpp"

#include "WexFoundation/LodoFoundation/HexString.hpp"
#include "WexFoundation/LodoFoundation/Path.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexFoundation/LodoFoundation/UTF8.hpp"

namespace LodoFoundation::SymmetricKeys {

SymmetricKey fromHexString(std::string_view text) { return SymmetricKey(dataFromHexString(text)); }

SymmetricKey fromBase64String(std::string_view text) {
    const bool hasSpace = text.find_first_of(" \t\r\n") != std::string_view::npos;
    const auto bytes = hasSpace ? std::nullopt : WexFoundation::base64Decoded(text);
    if (!bytes) throw TextError("Invalid base64 string: " + LodoFoundation::quoted(text));
    return SymmetricKey(*bytes);
}

SymmetricKey dovezEncryptedArchiveCompatible(std::string_view text) {
    if (text.starts_with("hex:")) return fromHexString(removingPrefix(text, "hex:"));
    if (text.starts_with("base64:")) return fromBase64String(removingPrefix(text, "base64:"));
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
