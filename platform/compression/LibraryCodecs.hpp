#pragma once

// The filter algorithms that sit on a C library as they are: raw DEFLATE on
// zlib (window bits -15: no zlib header or checksum) and xz on liblzma.
// Decoders refuse damaged input, input cut short and bytes after the end of
// the stream. Internal to platform/compression.

#include "platform/compression/StreamCodec.hpp"

namespace platform::compression {

std::unique_ptr<StreamCodec> makeDeflateCodec(FilterOperation operation);
std::unique_ptr<StreamCodec> makeXzCodec(FilterOperation operation);

} // namespace platform::compression
