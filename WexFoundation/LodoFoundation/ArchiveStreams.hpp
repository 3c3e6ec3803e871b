#pragma once

// The byte streams under the archive operations: a compressed stream
// (platform::compression's framed format) or an encrypted one.
//
// Encrypted stream (integers little-endian unless said otherwise):
//   header  "WXE1", profile 1 (HKDF-SHA256, AES-CTR, HMAC-SHA256, symmetric
//           key, no signature), compression algorithm (1 byte), 2 zero bytes,
//           block size (u32), salt (32 random bytes)
//   keys    HKDF-SHA256(key, salt, info = "WexloArchive" + header) gives 72
//           bytes: AES key (32), HMAC key (32), nonce (8)
//   block   plain size (u32), stored size (u32), ciphertext, tag (32 bytes).
//           The plain bytes are compressed (stored as they are when that does
//           not shrink them: stored size = plain size), then encrypted with
//           AES-256-CTR from the counter block nonce + block index (u32,
//           big-endian) + 4 zero bytes. tag = HMAC-SHA256 over block index
//           (u64) + plain size + stored size + ciphertext.
//   end     a block with sizes 0 and its tag, so that a cut stream fails.
// The header is bound into the keys, and every tag is checked before its
// block is decrypted: a wrong key or changed bytes fail the read.
//
// This header is internal to the archive operations.

#include "WexFoundation/LodoFoundation/SymmetricKeys.hpp"
#include "platform/compression/Compression.hpp"

#include <memory>
#include <optional>

namespace LodoFoundation::detail {

using platform::compression::Algorithm;
using platform::compression::ByteView;
using platform::compression::Sink;
using platform::compression::Source;

inline constexpr std::size_t kArchiveBlockSize = 1u << 20;

class StreamWriter {
public:
    virtual ~StreamWriter() = default;
    virtual void write(ByteView data) = 0;
    virtual void finish() = 0;
};

class StreamReader {
public:
    virtual ~StreamReader() = default;
    // 0 at the end; throws on damaged input.
    virtual std::size_t read(std::span<std::uint8_t> buffer) = 0;
};

// A compressing writer, or with a key an encrypting one. Throws ArchiveError:
// encryptionKey (a key that is not 16, 24 or 32 bytes), compressionStreamInit
// or encryptionStreamInit.
std::unique_ptr<StreamWriter> makeWriter(Algorithm algorithm, const std::optional<SymmetricKey>& key, Sink sink);

// A decompressing reader, or with a key a decrypting one. Throws
// ArchiveError: compressionStreamInit (not a compressed stream),
// encryptionStreamInit (no readable encryption header), encryptionKey.
std::unique_ptr<StreamReader> makeReader(Source source, const std::optional<SymmetricKey>& key);

} // namespace LodoFoundation::detail
