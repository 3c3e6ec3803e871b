#include "platform/compression/Lz4BlockStream.hpp"

#include <lz4.h>

#include <algorithm>

namespace platform::compression {

namespace {

constexpr std::string_view kCompressed = "bv41";
constexpr std::string_view kRaw = "bv4-";
constexpr std::string_view kEnd = "bv4$";
constexpr std::size_t kHistory = 64u << 10;
constexpr std::size_t kEncoderBlockSize = 64u << 10;
// An LZ4 length byte of 255 adds 255 bytes of output.
constexpr std::size_t kLargestExpansion = 255;

} // namespace

Lz4StreamDecoder::Lz4StreamDecoder() : BlockStreamDecoder("lz4", kHistory) {}

std::size_t Lz4StreamDecoder::blockLength(ByteView available) {
    if (available.size() < 4) return 4;
    if (hasMagic(available, kEnd)) return 4;
    if (hasMagic(available, kRaw)) {
        if (available.size() < 8) return 8;
        const std::size_t size = readU32(available.data() + 4);
        if (size > kMaximumBlockSize) fail(available, "declared size above the limit");
        return 8 + size;
    }
    if (!hasMagic(available, kCompressed)) fail(available, "unknown block magic");
    if (available.size() < 12) return 12;
    const std::size_t decoded = readU32(available.data() + 4);
    const std::size_t encoded = readU32(available.data() + 8);
    if (decoded > kMaximumBlockSize || encoded > kMaximumBlockSize) fail(available, "declared size above the limit");
    if (decoded > encoded * kLargestExpansion + 16) fail(available, "declared size beyond what the payload can hold");
    return 12 + encoded;
}

bool Lz4StreamDecoder::decodeBlock(ByteView block, Bytes& window) {
    if (hasMagic(block, kEnd)) return false;
    if (hasMagic(block, kRaw)) {
        window.insert(window.end(), block.begin() + 8, block.end());
        return true;
    }
    const std::size_t decoded = readU32(block.data() + 4);
    const ByteView encoded = block.subspan(12);
    const std::size_t start = window.size();
    window.resize(start + decoded);
    const std::size_t history = std::min(start, kHistory);
    const int produced = LZ4_decompress_safe_usingDict(
        reinterpret_cast<const char*>(encoded.data()), reinterpret_cast<char*>(window.data() + start),
        static_cast<int>(encoded.size()), static_cast<int>(decoded),
        reinterpret_cast<const char*>(window.data() + start - history), static_cast<int>(history));
    if (produced < 0 || static_cast<std::size_t>(produced) != decoded) {
        fail(block, "the LZ4 block does not decode to its declared size");
    }
    return true;
}

struct Lz4StreamEncoder::State {
    LZ4_stream_t stream{};
    Bytes dictionary = Bytes(kHistory);
};

Lz4StreamEncoder::Lz4StreamEncoder() : BlockStreamEncoder(kEncoderBlockSize), state_(std::make_unique<State>()) {
    LZ4_initStream(&state_->stream, sizeof(state_->stream));
}

Lz4StreamEncoder::~Lz4StreamEncoder() = default;

void Lz4StreamEncoder::encodeBlock(ByteView plain, Bytes& out) {
    const int bound = LZ4_compressBound(static_cast<int>(plain.size()));
    Bytes encoded(static_cast<std::size_t>(bound));
    const int length = LZ4_compress_fast_continue(&state_->stream, reinterpret_cast<const char*>(plain.data()),
                                                  reinterpret_cast<char*>(encoded.data()),
                                                  static_cast<int>(plain.size()), bound, 1);
    // The plain bytes go away with this call: keep the last 64 KiB for the next block's matches.
    LZ4_saveDict(&state_->stream, reinterpret_cast<char*>(state_->dictionary.data()), static_cast<int>(kHistory));
    if (length <= 0) throw CompressionError("lz4 compression failed");
    appendSmallerBlock(out, plain, ByteView(encoded).first(static_cast<std::size_t>(length)), kCompressed, kRaw);
}

void Lz4StreamEncoder::encodeEnd(Bytes& out) { appendMagic(out, kEnd); }

} // namespace platform::compression
