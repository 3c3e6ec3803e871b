#pragma once

// AES-256-CBC with PKCS#7 padding over a byte string, keyed by a text key,
// with errors in the "AES256CryptoErrorDomain":
//
//   std::optional<AES256CryptoError> error;
//   auto sealed = aes256EncryptWithKey(plain, "secret", iv, &error);
//   auto opened = aes256DecryptWithKey(*sealed, "secret", iv, &error);
//
// Key bytes: the key's first 32 characters (UTF-16 units) in UTF-8, padded
// with zero bytes to 32; a key whose first 32 characters take more than 32
// bytes is refused like an empty one. The IV's first 16 bytes are used; an
// absent IV is all zero, a shorter one is refused (-4300).
//
// Confidentiality only, no integrity: a changed ciphertext is not detected
// (see platform/crypto/AesCbc.hpp). Keys are never logged.

#include "WexBase/Data.hpp"
#include "WexBase/Error.hpp"

#include <optional>
#include <string>

namespace WexCore {

inline constexpr const char* kAES256CryptoErrorDomain = "AES256CryptoErrorDomain";

class AES256CryptoError : public WexBase::DomainError {
public:
    AES256CryptoError(std::int64_t code, std::string description, std::optional<int> cryptorStatus = std::nullopt)
        : DomainError(kAES256CryptoErrorDomain, code, std::move(description)), cryptorStatus_(cryptorStatus) {}
    // The cipher's status ("CCCryptorStatus" of the user info) when the cipher failed.
    std::optional<int> cryptorStatus() const { return cryptorStatus_; }

private:
    std::optional<int> cryptorStatus_;
};

// The text of a cipher status (-4300 ... -4305), else "Unspecified crypto failure occurred."
std::string cryptoErrorDescriptionForStatus(int status);

// none on failure, with the error when error is given: code 79 (encrypt) or
// 133 (decrypt) for an unusable key, 116 or 170 with the cipher's status.
std::optional<WexBase::Data> aes256EncryptWithKey(const WexBase::Data& data, const std::string& key,
                                                  const std::optional<WexBase::Data>& initializationVector,
                                                  std::optional<AES256CryptoError>* error = nullptr);
std::optional<WexBase::Data> aes256DecryptWithKey(const WexBase::Data& data, const std::string& key,
                                                  const std::optional<WexBase::Data>& initializationVector,
                                                  std::optional<AES256CryptoError>* error = nullptr);

} // namespace WexCore
