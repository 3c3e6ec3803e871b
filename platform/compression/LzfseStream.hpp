#pragma once

// The LZFSE stream: blocks that open with a 4-byte magic, integers
// little-endian:
//   "bvx-"  raw: size (u32), the bytes
//   "bvxn"  LZVN: decoded size, payload size (u32 each), payload (Lzvn.hpp)
//   "bvx1"  FSE with a plain header (FseBlock.hpp)
//   "bvx2"  FSE with a packed header (FseBlock.hpp)
//   "bvx$"  end of stream; nothing may follow
// Matches may reach into the output of earlier blocks.
//
// The encoder writes LZVN blocks of up to 64 KiB of input, each on its
// own, and a raw block where LZVN does not make a block smaller. The
// decoder reads every block kind; it refuses an unknown magic, a size over
// kMaximumBlockSize or over what the block's payload can produce, and every
// fault the block kernels find, naming the block kind. Internal to
// platform/compression.

#include "platform/compression/BlockStream.hpp"

namespace platform::compression {

class LzfseStreamDecoder final : public BlockStreamDecoder {
public:
    LzfseStreamDecoder();

private:
    std::size_t blockLength(ByteView available) override;
    bool decodeBlock(ByteView block, Bytes& window) override;

    // The literals of the FSE block being decoded, kept for the next one.
    Bytes literals_;
};

class LzfseStreamEncoder final : public BlockStreamEncoder {
public:
    LzfseStreamEncoder();

private:
    void encodeBlock(ByteView plain, Bytes& out) override;
    void encodeEnd(Bytes& out) override;
};

} // namespace platform::compression
