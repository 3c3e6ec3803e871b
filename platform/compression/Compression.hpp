#pragma once

// Compression in place of the platform's Compression framework.
//
// The streaming filters of the platform library (OutputFilter, InputFilter,
// FilterAlgorithm.hpp) sit beside what is here. Two levels here:
//  - Blocks: compressBlock()/decompressBlock() turn one buffer into one
//    compressed buffer of an algorithm's own format and back.
//  - The compressed stream: StreamEncoder/StreamDecoder write and read a
//    framed stream of blocks (format below), so that files of any size pass
//    through in blocks and corrupted or truncated input is detected.
//
// Stream format (all integers little-endian):
//   header   "WXZ1", algorithm (1 byte), 3 zero bytes, block size (u32)
//   block    plain size (u32), stored size (u32), CRC-32 of the plain bytes
//            (u32), stored bytes; a stored size equal to the plain size means
//            the bytes are stored uncompressed
//   end      a block with plain size 0, stored size 0 and CRC-32 0
// Nothing may follow the end block.
//
// Block formats: zlib is a zlib-wrapped DEFLATE stream, lzma an xz stream,
// lz4 a bare LZ4 block, zstd a zstd frame and lzfse a whole LZFSE stream
// (LzfseStream.hpp). The algorithm numbers are stored in streams already
// written and never change.

#include "WexBase/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace platform::compression {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

enum class Algorithm : std::uint8_t { zlib = 1, lzma = 2, lz4 = 3, zstd = 4, lzfse = 5 };

std::string_view name(Algorithm algorithm);
std::optional<Algorithm> algorithmFromRawValue(std::uint8_t raw);

// Corrupted, truncated or oversized input, or a library failure.
class CompressionError : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

// The largest block a stream may declare: a corrupted header cannot make a
// decoder allocate more than this per block.
inline constexpr std::size_t kMaximumBlockSize = 64u << 20;
inline constexpr std::size_t kDefaultBlockSize = 1u << 20;

Bytes compressBlock(Algorithm algorithm, ByteView plain);
// Throws unless the input decodes to exactly plainSize bytes.
Bytes decompressBlock(Algorithm algorithm, ByteView compressed, std::size_t plainSize);

// CRC-32 (the zlib polynomial) of data.
std::uint32_t crc32(ByteView data);

// Receives output bytes; throws to abort.
using Sink = std::function<void(ByteView)>;
// Fills the buffer with up to its size of input bytes and returns how many;
// 0 means the input has ended.
using Source = std::function<std::size_t(std::span<std::uint8_t>)>;

// Writes the compressed stream of everything passed to write() into the sink.
// The header goes out on construction; finish() flushes the last block and
// writes the end block. Destroying an unfinished encoder writes nothing more.
class StreamEncoder {
public:
    StreamEncoder(Algorithm algorithm, Sink sink, std::size_t blockSize = kDefaultBlockSize);
    void write(ByteView data);
    void finish();

private:
    void flushBlock();
    Algorithm algorithm_;
    Sink sink_;
    std::size_t blockSize_;
    Bytes pending_;
    bool finished_ = false;
};

// Hands out the bytes of a sequence of blocks that a subclass loads one at
// a time; the base of the stream readers.
class BlockReader {
public:
    virtual ~BlockReader() = default;
    // Fills the buffer and returns how many bytes were read; 0 at the end.
    std::size_t read(std::span<std::uint8_t> buffer);

protected:
    // Puts the next block into block_ (and resets offset_); false at the end.
    virtual bool loadBlock() = 0;
    Bytes block_;
    std::size_t offset_ = 0;

private:
    bool ended_ = false;
};

// Reads the plain bytes of a compressed stream. The header is read on
// construction (throws CompressionError when it is not a stream of ours or
// names an unknown algorithm).
// read() throws CompressionError on corrupted or truncated input.
class StreamDecoder : public BlockReader {
public:
    explicit StreamDecoder(Source source);
    Algorithm algorithm() const { return algorithm_; }

private:
    bool loadBlock() override;
    Source source_;
    Algorithm algorithm_{};
    std::size_t blockSize_ = 0;
};

// Reads exactly buffer.size() bytes unless the source ends first; returns
// the count read. Shared by the stream readers.
std::size_t readFully(const Source& source, std::span<std::uint8_t> buffer);

} // namespace platform::compression
