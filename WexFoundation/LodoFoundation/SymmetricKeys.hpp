#pragma once

// Building the symmetric keys of encrypted archives from settings, keychain
// items or key files. No key is ever written in code: there is deliberately
// no constructor from a literal.
//
// A key text has one of three forms: "hex:" followed by hexadecimal text,
// "base64:" followed by standard Base64, or bare hexadecimal text. No length
// test is made here; the archive operations accept keys of 16, 24 or 32
// bytes and refuse others with ArchiveError::encryptionKey.

#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "platform/crypto/Crypto.hpp"

#include <filesystem>
#include <string_view>

namespace LodoFoundation {

using SymmetricKey = platform::crypto::SymmetricKey;

namespace SymmetricKeys {

// From a key text in one of the three forms. Throws the hexadecimal parser's
// TextError, or TextError "Invalid base64 string: " with the Base64 part quoted.
SymmetricKey dovezEncryptedArchiveCompatible(std::string_view text);
// From the contents of a key file: the key text when the bytes are UTF-8 text
// that parses as one, else the raw bytes themselves.
SymmetricKey dovezEncryptedArchiveCompatible(const WexFoundation::Data& bytes);
SymmetricKey fromHexString(std::string_view text);
// Standard Base64 without prefix; white space is not tolerated.
SymmetricKey fromBase64String(std::string_view text);
// Reads the key file (a system error when it cannot be read).
SymmetricKey contentsOf(const std::filesystem::path& file);

} // namespace SymmetricKeys

} // namespace LodoFoundation
