#pragma once

// LZ4 in the platform library's block framing, integers little-endian:
//   "bv41"  decoded size, encoded size (u32 each), an LZ4 block whose
//           matches may reach into the previous 64 KiB of output
//   "bv4-"  raw: size (u32), the bytes
//   "bv4$"  end of stream; nothing may follow
// The encoder writes blocks of up to 64 KiB of input, raw where LZ4 does
// not make a block smaller. The decoder refuses an unknown magic, a size
// over kMaximumBlockSize or over what the encoded bytes can produce, and a
// block that does not decode to its declared size. Internal to
// platform/compression.

#include "platform/compression/BlockStream.hpp"

#include <memory>

namespace platform::compression {

class Lz4StreamDecoder final : public BlockStreamDecoder {
public:
    Lz4StreamDecoder();

private:
    std::size_t blockLength(ByteView available) override;
    bool decodeBlock(ByteView block, Bytes& window) override;
};

class Lz4StreamEncoder final : public BlockStreamEncoder {
public:
    Lz4StreamEncoder();
    ~Lz4StreamEncoder() override;

private:
    void encodeBlock(ByteView plain, Bytes& out) override;
    void encodeEnd(Bytes& out) override;

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform::compression
