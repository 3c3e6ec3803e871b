#pragma once

// AES-256 in CBC mode with PKCS#7 padding, one call each way, answering with
// the status codes of the platform's one-shot cipher call:
//
//   auto sealed = aes256CbcEncrypt(key, iv, plain);   // status 0 and the bytes
//   auto opened = aes256CbcDecrypt(key, iv, sealed.output);
//
// This gives confidentiality only, no integrity: a changed ciphertext
// decrypts to changed plaintext (or fails the padding check by chance).
// Callers that need to notice tampering add a MAC of their own.

#include "platform/crypto/Crypto.hpp"

#include <optional>

namespace platform::crypto {

enum class CipherStatus : int {
    success = 0,
    parameterError = -4300,  // key not 32 bytes, IV not absent and shorter than 16 bytes
    bufferTooSmall = -4301,
    memoryFailure = -4302,
    alignmentError = -4303,  // decrypting a length that is no multiple of 16
    decodeError = -4304,     // the padding of the last block is wrong
    unimplemented = -4305,
};

struct CipherResult {
    CipherStatus status = CipherStatus::success;
    Bytes output; // empty unless status is success
};

// The IV's first 16 bytes are used; an absent IV is all zero.
CipherResult aes256CbcEncrypt(ByteView key, const std::optional<ByteView>& iv, ByteView input);
CipherResult aes256CbcDecrypt(ByteView key, const std::optional<ByteView>& iv, ByteView input);

} // namespace platform::crypto
