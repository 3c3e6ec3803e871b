#pragma once

// Whole-buffer compression for the symbols database files: the buffer is
// streamed through a filter in pages (the database uses 128 bytes both
// ways). Stateless; calls may run on any thread at the same time, and the
// input is never changed.
//
// Compressing writes the input in pages of pageSize bytes (the last one
// shorter) and then the empty page that ends the stream. Decompressing
// hands the input to the filter in slices of up to 64 KiB and pulls the
// output in pages of pageSize; the bytes do not depend on either size.
// With `none` the bytes come back unchanged.
//
// Throws platform::compression::CompressionError for a page size below 1,
// and as the filter reports it for input that is not a valid stream of the
// algorithm; no partial output is returned.

#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexFoundation/Symbols/WexSymbolsCompressionAlgorithm.hpp"

#include <cstddef>
#include <cstdint>

namespace WexFoundation {

Data wf_compressed(const Data& data, WexSymbolsCompressionAlgorithm algorithm, std::int64_t pageSize);
Data wf_decompressed(const Data& data, WexSymbolsCompressionAlgorithm algorithm, std::int64_t pageSize);
// The same, refusing (CompressionError) output longer than maximumLength as
// soon as it grows past it: a small crafted stream cannot fill the memory.
Data wf_decompressed(const Data& data, WexSymbolsCompressionAlgorithm algorithm, std::int64_t pageSize,
                     std::size_t maximumLength);

} // namespace WexFoundation
