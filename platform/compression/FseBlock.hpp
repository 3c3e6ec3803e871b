#pragma once

// The compressed blocks of LZFSE ("bvx1", "bvx2"): literals and
// literal-length/match-length/distance triples (L, M, D), each entropy-coded
// with finite state entropy (tANS) and read backwards from the end of their
// payload. The header gives the symbol frequencies and the coders' final
// states; "bvx2" packs it into bit fields and variable-length frequencies,
// "bvx1" stores it in plain fields. Internal to platform/compression.

#include "platform/compression/Compression.hpp"

#include <array>

namespace platform::compression::fse {

inline constexpr std::size_t kV1HeaderSize = 772;
inline constexpr std::size_t kV2FixedHeaderSize = 32;
inline constexpr std::size_t kLargestV2HeaderSize = 1024;
inline constexpr std::size_t kLiteralSymbols = 256;
inline constexpr std::size_t kLSymbols = 20;
inline constexpr std::size_t kMSymbols = 20;
inline constexpr std::size_t kDSymbols = 64;
// The longest match one triple can describe, and the farthest distance.
inline constexpr std::size_t kMaximumMatchLength = 2359;
inline constexpr std::size_t kMaximumDistance = 262139;
inline constexpr std::size_t kMaximumLiterals = 1u << 20;
inline constexpr std::size_t kMaximumMatches = 1u << 20;

struct BlockHeader {
    std::uint32_t rawSize = 0;
    std::uint32_t literalCount = 0;
    std::uint32_t matchCount = 0;
    std::uint32_t literalPayloadSize = 0;
    std::uint32_t lmdPayloadSize = 0;
    std::size_t headerSize = 0;
    int literalBits = 0;
    int lmdBits = 0;
    std::array<std::uint16_t, 4> literalStates{};
    std::uint16_t lState = 0, mState = 0, dState = 0;
    std::array<std::uint16_t, kLSymbols> lFrequencies{};
    std::array<std::uint16_t, kMSymbols> mFrequencies{};
    std::array<std::uint16_t, kDSymbols> dFrequencies{};
    std::array<std::uint16_t, kLiteralSymbols> literalFrequencies{};

    // The most bytes the block's literals and triples can produce.
    std::size_t largestOutput() const;
};

// What the fixed part of a header (kV1HeaderSize bytes for "bvx1",
// kV2FixedHeaderSize for "bvx2") declares of the block's sizes, unchecked.
struct BlockSizes {
    std::size_t rawSize, literalCount, matchCount, headerSize, literalPayloadSize, lmdPayloadSize;
};
BlockSizes readBlockSizes(ByteView fixedHeader, bool v1);

// Read and checked whole headers (fields in range, frequencies that fill
// each coder's states); throw BlockFault.
BlockHeader readV1Header(ByteView header);
BlockHeader readV2Header(ByteView header);

// Appends exactly header.rawSize bytes to `window`, decoding `payload`
// (literal payload, then triple payload); distances may reach into the
// bytes already there. Throws BlockFault for a bit stream that runs out or
// is left unused, literals or matches past their counts, a distance of 0 or
// beyond the window, and output other than the declared size. Each bit
// stream must be used up but for at most 64 zero bits of padding.
// `literals` is scratch space that a caller may keep from block to block.
void decode(const BlockHeader& header, ByteView payload, Bytes& window, Bytes& literals);

} // namespace platform::compression::fse
