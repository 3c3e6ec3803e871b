#pragma once

// The one-shot AEAD calls that ChaChaPoly and AesGcm share (96-bit nonce,
// 128-bit tag); internal to this layer. Sizes are checked by the callers.

#include "platform/crypto/Crypto.hpp"

#include <openssl/types.h>

namespace platform::crypto::detail {

// The ciphertext (as long as the plaintext); the tag goes to `tag`.
Bytes aeadSeal(const EVP_CIPHER* cipher, ByteView key, ByteView nonce, ByteView plaintext, ByteView authenticatedData, Bytes& tag);
// The plaintext; throws AuthenticationFailure when the tag does not verify.
Bytes aeadOpen(const EVP_CIPHER* cipher, ByteView key, ByteView nonce, ByteView ciphertext, ByteView tag,
               ByteView authenticatedData);

} // namespace platform::crypto::detail
