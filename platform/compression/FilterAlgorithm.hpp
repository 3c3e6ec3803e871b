#pragma once

// The algorithms and directions of the streaming filters (OutputFilter,
// InputFilter), in place of the platform's Compression library.
//
// Each algorithm writes and reads the byte stream the platform library does,
// so that files made there read here and the other way round:
//   zlib   raw DEFLATE (RFC 1951), no zlib header or checksum
//   lzma   an xz stream (liblzma)
//   lz4    LZ4 blocks in the library's framing (Lz4BlockStream.hpp)
//   lzfse  the LZFSE stream format (LzfseStream.hpp)
// These are not the framings of Algorithm (Compression.hpp), whose numbers
// are stored in archives already written.

#include <cstdint>
#include <string_view>

namespace platform::compression {

enum class FilterOperation { compress, decompress };

// The raw values are the platform library's identifiers.
enum class FilterAlgorithm : std::uint16_t { lz4 = 0x100, zlib = 0x205, lzma = 0x306, lzfse = 0x801 };

// "lz4", "zlib", "lzma", "lzfse".
std::string_view name(FilterAlgorithm algorithm);

} // namespace platform::compression
