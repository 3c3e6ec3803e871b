#pragma once

// What the block framings of LZ4 ("bv4…", Lz4BlockStream.hpp) and LZFSE
// ("bvx…", LzfseStream.hpp) share: a stream is a sequence of blocks, each
// opening with a 4-byte magic, integers little-endian, closed by an end
// block. Internal to platform/compression.

#include "platform/compression/StreamCodec.hpp"

#include <string>
#include <string_view>

namespace platform::compression {

std::uint32_t readU32(const std::uint8_t* in);
void writeU32(std::uint8_t* out, std::uint32_t value);
void appendU32(Bytes& out, std::uint32_t value);
// The four characters of a magic such as "bvx$".
void appendMagic(Bytes& out, std::string_view magic);
bool hasMagic(ByteView block, std::string_view magic);
// The block of `plain` both framings write: the compressed block (magic,
// decoded size, payload size, payload) where it is smaller than the raw
// one (magic, size, the bytes), the raw block otherwise.
void appendSmallerBlock(Bytes& out, ByteView plain, ByteView payload, std::string_view compressedMagic,
                        std::string_view rawMagic);

// A fault found inside a block by a block kernel (LZVN, FSE); the decoder
// reports it as a CompressionError that names the block kind.
class BlockFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Gathers input into whole blocks and decodes each into a window that keeps
// the last historySize bytes of output for later blocks to refer to. Memory
// grows only with input received and with sizes checked by the subclass.
class BlockStreamDecoder : public StreamCodec {
public:
    bool process(ByteView& input, std::span<std::uint8_t>& output, bool last) final;

    // Decodes a whole stream at hand straight into one buffer, which is the
    // history of every block: no window to trim, no copy out of it. Throws
    // CompressionError as process() does, and when the output grows past
    // `limit` bytes.
    Bytes decodeWhole(ByteView input, std::size_t limit);

protected:
    // streamName names the format in errors ("lzfse").
    BlockStreamDecoder(std::string_view streamName, std::size_t historySize);

    // The length of the block at the start of `available` as far as its
    // header shows: the whole length once the header is there, otherwise a
    // length beyond available.size() that brings in more of it. Throws
    // CompressionError for a block it refuses (unknown magic, a size over a
    // limit or beyond what the payload can hold).
    virtual std::size_t blockLength(ByteView available) = 0;
    // Decodes one whole block by appending its output to `window` (whose
    // bytes before are earlier output); returns false for the end block.
    virtual bool decodeBlock(ByteView block, Bytes& window) = 0;

    [[noreturn]] void fail(ByteView block, std::string_view what) const;

private:
    std::string streamName_;
    std::size_t historySize_;
    Bytes pending_;
    Bytes window_;
    std::size_t drained_ = 0;
    bool ended_ = false;
};

// Gathers input into blocks of blockSize bytes (the last one shorter) and
// hands each to the subclass; the end block follows the last.
class BlockStreamEncoder : public StreamCodec {
public:
    bool process(ByteView& input, std::span<std::uint8_t>& output, bool last) final;

protected:
    explicit BlockStreamEncoder(std::size_t blockSize);
    virtual void encodeBlock(ByteView plain, Bytes& out) = 0;
    virtual void encodeEnd(Bytes& out) = 0;

private:
    std::size_t blockSize_;
    Bytes block_;
    Bytes encoded_;
    std::size_t drained_ = 0;
    bool ended_ = false;
};

} // namespace platform::compression
