/*
 * Wraps the two ciphers that report failure through an empty result and an error argument, so that
 * callers get either the data or an exception; both go through orThrow.
 */
#include "WexCore/HostSwap/DataAES256.hpp"

namespace WexCore {

namespace {

using Operation = std::optional<WexBase::Data> (*)(const WexBase::Data&, const std::string&, const std::optional<WexBase::Data>&,
                                                   std::optional<AES256CryptoError>*);

// An empty result is what counts as failure. If the operation left the error unset, a general one
// with code 0 is thrown, so a failure cannot pass unnoticed.
WexBase::Data orThrow(Operation operation, const WexBase::Data& data, const std::string& key, const std::optional<WexBase::Data>& iv) {
    std::optional<AES256CryptoError> error;
    auto result = operation(data, key, iv, &error);
    if (!result) throw error ? *error : AES256CryptoError(0, "Unspecified crypto failure occurred.");
    return std::move(*result);
}

} // namespace

WexBase::Data aes256Encrypt(const WexBase::Data& data, const std::string& key, const std::optional<WexBase::Data>& initializationVector) {
    return orThrow(&aes256EncryptWithKey, data, key, initializationVector);
}

WexBase::Data aes256Decrypt(const WexBase::Data& data, const std::string& key, const std::optional<WexBase::Data>& initializationVector) {
    return orThrow(&aes256DecryptWithKey, data, key, initializationVector);
}

} // namespace WexCore
