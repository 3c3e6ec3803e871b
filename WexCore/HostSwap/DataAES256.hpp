#pragma once

// The throwing form of the text-keyed AES-256-CBC data cipher
// (Host/DataCrypto.hpp): the result, or the AES256CryptoError the cipher
// reported (domain "AES256CryptoErrorDomain"). Host Swap messages do not use
// it (they are sealed with AES-256-GCM, HostSwapEncryptionProvider.hpp).

#include "WexCore/Host/DataCrypto.hpp"

namespace WexCore {

WexBase::Data aes256Encrypt(const WexBase::Data& data, const std::string& key,
                            const std::optional<WexBase::Data>& initializationVector = std::nullopt);
WexBase::Data aes256Decrypt(const WexBase::Data& data, const std::string& key,
                            const std::optional<WexBase::Data>& initializationVector = std::nullopt);

} // namespace WexCore
