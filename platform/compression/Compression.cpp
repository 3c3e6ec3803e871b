#include "platform/compression/Compression.hpp"

#include "platform/compression/BlockStream.hpp"
#include "platform/compression/LzfseStream.hpp"

#include <lz4.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>

namespace platform::compression {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'W', 'X', 'Z', '1'};
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kBlockHeaderSize = 12;

[[noreturn]] void corrupt(Algorithm algorithm) {
    throw CompressionError(std::string("corrupted ") + std::string(name(algorithm)) + " data");
}

// Runs a whole buffer through the LZFSE encoder.
Bytes encodeLzfse(ByteView input) {
    LzfseStreamEncoder codec;
    Bytes out;
    Bytes chunk(1u << 16);
    for (;;) {
        std::span<std::uint8_t> space(chunk);
        const bool done = codec.process(input, space, true);
        out.insert(out.end(), chunk.begin(), chunk.end() - static_cast<std::ptrdiff_t>(space.size()));
        if (done) return out;
    }
}

// The block functions hand sizes to libraries that take int or uLong.
void requireBlockSize(std::size_t size) {
    if (size > kMaximumBlockSize) throw CompressionError("block larger than the largest block size");
}

} // namespace

std::string_view name(Algorithm algorithm) {
    switch (algorithm) {
    case Algorithm::zlib: return "zlib";
    case Algorithm::lzma: return "lzma";
    case Algorithm::lz4: return "lz4";
    case Algorithm::zstd: return "zstd";
    case Algorithm::lzfse: return "lzfse";
    }
    return "unknown";
}

std::optional<Algorithm> algorithmFromRawValue(std::uint8_t raw) {
    if (raw >= 1 && raw <= 5) return static_cast<Algorithm>(raw);
    return std::nullopt;
}

Bytes compressBlock(Algorithm algorithm, ByteView plain) {
    requireBlockSize(plain.size());
    Bytes out;
    switch (algorithm) {
    case Algorithm::zlib: {
        uLongf length = compressBound(static_cast<uLong>(plain.size()));
        out.resize(length);
        if (compress2(out.data(), &length, plain.data(), static_cast<uLong>(plain.size()), Z_DEFAULT_COMPRESSION) !=
            Z_OK) {
            throw CompressionError("zlib compression failed");
        }
        out.resize(length);
        break;
    }
    case Algorithm::lzma: {
        out.resize(lzma_stream_buffer_bound(plain.size()));
        std::size_t length = 0;
        if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, plain.data(), plain.size(), out.data(), &length,
                                    out.size()) != LZMA_OK) {
            throw CompressionError("lzma compression failed");
        }
        out.resize(length);
        break;
    }
    case Algorithm::lz4: {
        out.resize(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(plain.size()))) + 1);
        const int length = LZ4_compress_default(reinterpret_cast<const char*>(plain.data()),
                                                reinterpret_cast<char*>(out.data()), static_cast<int>(plain.size()),
                                                static_cast<int>(out.size()));
        if (length <= 0) throw CompressionError("lz4 compression failed");
        out.resize(static_cast<std::size_t>(length));
        break;
    }
    case Algorithm::zstd: {
        out.resize(ZSTD_compressBound(plain.size()));
        const std::size_t length = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 3);
        if (ZSTD_isError(length)) throw CompressionError("zstd compression failed");
        out.resize(length);
        break;
    }
    case Algorithm::lzfse: out = encodeLzfse(plain); break;
    }
    return out;
}

Bytes decompressBlock(Algorithm algorithm, ByteView compressed, std::size_t plainSize) {
    requireBlockSize(plainSize);
    requireBlockSize(compressed.size());
    // One spare byte: a library that could write more than plainSize shows
    // the mismatch instead of stopping at the buffer's end. LZFSE decodes
    // into a buffer of its own.
    Bytes out(algorithm == Algorithm::lzfse ? 0 : plainSize + 1);
    std::size_t produced = 0;
    switch (algorithm) {
    case Algorithm::zlib: {
        uLongf length = static_cast<uLongf>(out.size());
        uLong consumed = static_cast<uLong>(compressed.size());
        const int status = uncompress2(out.data(), &length, compressed.data(), &consumed);
        if (status != Z_OK || consumed != compressed.size()) corrupt(algorithm);
        produced = length;
        break;
    }
    case Algorithm::lzma: {
        std::uint64_t memoryLimit = 256u << 20;
        std::size_t inPosition = 0;
        std::size_t outPosition = 0;
        const lzma_ret status = lzma_stream_buffer_decode(&memoryLimit, 0, nullptr, compressed.data(), &inPosition,
                                                          compressed.size(), out.data(), &outPosition, out.size());
        if (status != LZMA_OK || inPosition != compressed.size()) corrupt(algorithm);
        produced = outPosition;
        break;
    }
    case Algorithm::lz4: {
        const int length = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed.data()),
                                               reinterpret_cast<char*>(out.data()),
                                               static_cast<int>(compressed.size()), static_cast<int>(out.size()));
        if (length < 0) corrupt(algorithm);
        produced = static_cast<std::size_t>(length);
        break;
    }
    case Algorithm::zstd: {
        const std::size_t length = ZSTD_decompress(out.data(), out.size(), compressed.data(), compressed.size());
        if (ZSTD_isError(length)) corrupt(algorithm);
        produced = length;
        break;
    }
    case Algorithm::lzfse:
        out = LzfseStreamDecoder().decodeWhole(compressed, plainSize);
        produced = out.size();
        break;
    }
    if (produced != plainSize) corrupt(algorithm);
    out.resize(plainSize);
    return out;
}

std::uint32_t crc32(ByteView data) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (!data.empty()) {
        const auto piece = data.first(std::min<std::size_t>(data.size(), UINT_MAX / 2));
        crc = ::crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
        data = data.subspan(piece.size());
    }
    return static_cast<std::uint32_t>(crc);
}

std::size_t readFully(const Source& source, std::span<std::uint8_t> buffer) {
    std::size_t total = 0;
    while (total < buffer.size()) {
        const std::size_t count = source(buffer.subspan(total));
        if (count == 0) break;
        total += count;
    }
    return total;
}

StreamEncoder::StreamEncoder(Algorithm algorithm, Sink sink, std::size_t blockSize)
    : algorithm_(algorithm), sink_(std::move(sink)), blockSize_(blockSize) {
    if (blockSize == 0 || blockSize > kMaximumBlockSize) throw CompressionError("invalid block size");
    std::uint8_t header[kHeaderSize] = {};
    std::memcpy(header, kMagic.data(), kMagic.size());
    header[4] = static_cast<std::uint8_t>(algorithm);
    writeU32(header + 8, static_cast<std::uint32_t>(blockSize));
    sink_(ByteView(header, kHeaderSize));
    pending_.reserve(blockSize);
}

void StreamEncoder::write(ByteView data) {
    if (finished_) throw CompressionError("write after finish");
    while (!data.empty()) {
        const std::size_t take = std::min(data.size(), blockSize_ - pending_.size());
        pending_.insert(pending_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
        data = data.subspan(take);
        if (pending_.size() == blockSize_) flushBlock();
    }
}

void StreamEncoder::flushBlock() {
    if (pending_.empty()) return;
    const Bytes compressed = compressBlock(algorithm_, pending_);
    const bool stored = compressed.size() >= pending_.size();
    const ByteView body = stored ? ByteView(pending_) : ByteView(compressed);
    std::uint8_t header[kBlockHeaderSize];
    writeU32(header, static_cast<std::uint32_t>(pending_.size()));
    writeU32(header + 4, static_cast<std::uint32_t>(body.size()));
    writeU32(header + 8, crc32(pending_));
    sink_(ByteView(header, kBlockHeaderSize));
    sink_(body);
    pending_.clear();
}

void StreamEncoder::finish() {
    if (finished_) return;
    flushBlock();
    const std::uint8_t end[kBlockHeaderSize] = {};
    sink_(ByteView(end, kBlockHeaderSize));
    finished_ = true;
}

StreamDecoder::StreamDecoder(Source source) : source_(std::move(source)) {
    std::uint8_t header[kHeaderSize];
    if (readFully(source_, header) != kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), header)) {
        throw CompressionError("not a compressed stream");
    }
    const auto algorithm = algorithmFromRawValue(header[4]);
    if (!algorithm) throw CompressionError("unknown compression algorithm in stream");
    algorithm_ = *algorithm;
    blockSize_ = readU32(header + 8);
    if (blockSize_ == 0 || blockSize_ > kMaximumBlockSize || header[5] || header[6] || header[7]) {
        throw CompressionError("invalid compressed stream header");
    }
}

bool StreamDecoder::loadBlock() {
    std::uint8_t header[kBlockHeaderSize];
    if (readFully(source_, header) != kBlockHeaderSize) throw CompressionError("truncated compressed stream");
    const std::size_t plainSize = readU32(header);
    const std::size_t storedSize = readU32(header + 4);
    const std::uint32_t checksum = readU32(header + 8);
    if (plainSize == 0) {
        std::uint8_t extra = 0;
        if (storedSize != 0 || checksum != 0) throw CompressionError("invalid end of compressed stream");
        if (source_(std::span<std::uint8_t>(&extra, 1)) != 0) throw CompressionError("data after compressed stream");
        return false;
    }
    if (plainSize > blockSize_ || storedSize > plainSize || storedSize == 0) corrupt(algorithm_);
    Bytes stored(storedSize);
    if (readFully(source_, stored) != storedSize) throw CompressionError("truncated compressed stream");
    block_ = storedSize == plainSize ? std::move(stored) : decompressBlock(algorithm_, stored, plainSize);
    if (crc32(block_) != checksum) corrupt(algorithm_);
    offset_ = 0;
    return true;
}

std::size_t BlockReader::read(std::span<std::uint8_t> buffer) {
    std::size_t total = 0;
    while (total < buffer.size() && !ended_) {
        if (offset_ == block_.size() && !loadBlock()) {
            ended_ = true;
            break;
        }
        const std::size_t take = std::min(buffer.size() - total, block_.size() - offset_);
        std::memcpy(buffer.data() + total, block_.data() + offset_, take);
        offset_ += take;
        total += take;
    }
    return total;
}

} // namespace platform::compression
