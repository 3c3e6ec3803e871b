#pragma once

// Cryptographic primitives over OpenSSL, in place of the platform's CryptoKit
// and CommonCrypto: digests, HMAC, HKDF-SHA256, AES in counter mode, random
// bytes and a symmetric key value that wipes its bytes when destroyed.
//
// Every operation is stateless or owns its own OpenSSL context, so any thread
// may use them. Failures of OpenSSL itself (out of memory, a bad argument)
// throw CryptoError.

#include "WexBase/Error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

class CryptoError : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

enum class DigestAlgorithm { sha1, sha256, sha384, sha512 };

// The digest of data in one call.
Bytes digest(DigestAlgorithm algorithm, ByteView data);
inline Bytes sha256(ByteView data) { return digest(DigestAlgorithm::sha256, data); }

// HMAC over data fed in pieces; finish() may be called once.
class Hmac {
public:
    Hmac(DigestAlgorithm algorithm, ByteView key);
    ~Hmac();
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;

    void update(ByteView data);
    Bytes finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

Bytes hmac(DigestAlgorithm algorithm, ByteView key, ByteView data);

// RFC 5869 HKDF with SHA-256 (extract then expand); length at most 8160.
Bytes hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length);

// AES in counter mode. The key length chooses AES-128, -192 or -256; the
// 16-byte initial counter block is incremented as one big-endian number.
// Encryption and decryption are the same operation.
class AesCtr {
public:
    AesCtr(ByteView key, ByteView initialCounter);
    ~AesCtr();
    AesCtr(const AesCtr&) = delete;
    AesCtr& operator=(const AesCtr&) = delete;

    // Transforms input into output (same length; they may be the same buffer).
    void apply(ByteView input, std::uint8_t* output);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decrypts one 16-byte block with AES-128 in ECB mode (no padding), as
// headsets encrypt the private part of their advertisements. The key must be
// 16 bytes.
std::array<std::uint8_t, 16> aes128DecryptBlock(ByteView key, ByteView block);

// Bytes from the operating system's random generator.
Bytes randomBytes(std::size_t count);

// Compares in time that does not depend on where the buffers differ.
bool constantTimeEqual(ByteView a, ByteView b);

// Overwrites memory in a way the compiler cannot leave out.
void wipe(void* memory, std::size_t length);

// Secret key bytes. Copies are allowed (a key is a value); each copy wipes
// its own bytes when destroyed.
class SymmetricKey {
public:
    explicit SymmetricKey(Bytes bytes) : bytes_(std::move(bytes)) {}
    SymmetricKey(const SymmetricKey&) = default;
    SymmetricKey& operator=(const SymmetricKey&) = default;
    SymmetricKey(SymmetricKey&&) = default;
    SymmetricKey& operator=(SymmetricKey&&) = default;
    ~SymmetricKey() { wipe(bytes_.data(), bytes_.size()); }

    std::size_t bitCount() const { return bytes_.size() * 8; }
    ByteView bytes() const { return bytes_; }

    friend bool operator==(const SymmetricKey& a, const SymmetricKey& b) {
        return constantTimeEqual(a.bytes_, b.bytes_);
    }

private:
    Bytes bytes_;
};

} // namespace platform::crypto
