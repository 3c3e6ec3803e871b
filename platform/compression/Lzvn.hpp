#pragma once

// LZVN, the byte-oriented LZ77 code inside LZFSE's "bvxn" blocks. Each
// opcode copies up to a few literal bytes that follow it and then a match
// from a distance back in the output:
//   LLMMMDDD DDDDDDDD            small distance (D up to 0x5ff)
//   LLMMM111 D16                 large distance
//   LLMMM110                     previous distance (L at least 1)
//   101LLMMM DDDDDDMM DDDDDDDD   medium distance (M's low 2 bits, then D in 14 bits)
//   1110LLLL / 11100000 L-16     literals only (L 1..15 / 16..271)
//   1111MMMM / 11110000 M-16     match at the previous distance (M 1..15 / 16..271)
//   00000110                     end of stream, followed by 7 padding bytes
//   00001110, 00010110           no operation
// L and M in the first four forms are literal counts (0..3) and match
// lengths minus 3; 0x1e-0x3e (step 8), 0x70-0x7f and 0xd0-0xdf are undefined.
// Internal to platform/compression.

#include "platform/compression/Compression.hpp"

namespace platform::compression::lzvn {

// The largest distance an LZVN match can take.
inline constexpr std::size_t kMaximumDistance = 0xffff;

// The payload of one block, closed by the end opcode and its padding.
// Matches refer only to bytes of `plain`.
Bytes encode(ByteView plain);

// Appends exactly `size` decoded bytes to `window`; matches may reach into
// the bytes already there. Throws BlockFault for a payload that is cut
// short, undefined opcodes, a distance of 0 or beyond the window, output
// beyond `size` or an end before it.
void decode(ByteView payload, std::size_t size, Bytes& window);

} // namespace platform::compression::lzvn
