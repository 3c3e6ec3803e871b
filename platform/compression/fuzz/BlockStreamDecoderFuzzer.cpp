// Feeds arbitrary bytes to the LZFSE and LZ4 stream decoders. The first
// byte picks the decoder and how the input is sliced; every stream must
// either decode or stop with a CompressionError, never read or write out of
// bounds, and never hand out more bytes than a page.

#include "platform/compression/InputFilter.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::compression;
    if (size < 1) return 0;
    const FilterAlgorithm algorithm = (data[0] & 1) ? FilterAlgorithm::lz4 : FilterAlgorithm::lzfse;
    const std::size_t slice = std::size_t{1} << ((data[0] >> 1) & 15);
    const std::size_t page = 1 + ((data[0] >> 5) * 997);
    // A heap copy of exactly the stream, so any read past it is caught.
    const std::vector<std::uint8_t> stream(data + 1, data + size);
    std::size_t offset = 0;
    try {
        InputFilter filter(FilterOperation::decompress, algorithm, slice, [&](std::size_t most) {
            const ByteView piece(stream.data() + offset, std::min(most, stream.size() - offset));
            offset += piece.size();
            return piece;
        });
        std::size_t total = 0;
        while (const auto out = filter.readData(page)) {
            if (out->empty() || out->size() > page) std::abort();
            total += out->size();
        }
        (void)total;
    } catch (const CompressionError&) {
    }
    return 0;
}
