#include "WexFoundation/Symbols/DataCompression.hpp"

#include "platform/compression/InputFilter.hpp"
#include "platform/compression/OutputFilter.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace WexFoundation {

namespace compression = platform::compression;

namespace {

// The filter's internal buffer when decompressing, whatever the page size.
constexpr std::size_t kDecompressionBufferCapacity = 65536;

std::size_t checkedPageSize(std::int64_t pageSize) {
    if (pageSize < 1) throw compression::CompressionError("a page must be at least 1 byte long");
    return static_cast<std::size_t>(pageSize);
}

} // namespace

Data wf_compressed(const Data& data, WexSymbolsCompressionAlgorithm algorithm, std::int64_t pageSize) {
    const auto filterAlgorithm = systemAlgorithm(algorithm);
    if (!filterAlgorithm) return data;
    const std::size_t page = checkedPageSize(pageSize);
    Data result;
    compression::OutputFilter filter(compression::FilterOperation::compress, *filterAlgorithm, page,
                                     [&](std::optional<compression::ByteView> chunk) {
                                         if (chunk) result.insert(result.end(), chunk->begin(), chunk->end());
                                     });
    compression::writeInPages(data, page, [&](compression::ByteView piece) { filter.write(piece); });
    return result;
}

Data wf_decompressed(const Data& data, WexSymbolsCompressionAlgorithm algorithm, std::int64_t pageSize) {
    return wf_decompressed(data, algorithm, pageSize, std::numeric_limits<std::size_t>::max());
}

Data wf_decompressed(const Data& data, WexSymbolsCompressionAlgorithm algorithm, std::int64_t pageSize,
                     std::size_t maximumLength) {
    const auto tooLong = [maximumLength] {
        return compression::CompressionError("the decompressed data is longer than " + std::to_string(maximumLength) +
                                             " bytes");
    };
    const auto filterAlgorithm = systemAlgorithm(algorithm);
    if (!filterAlgorithm) {
        if (data.size() > maximumLength) throw tooLong();
        return data;
    }
    const std::size_t page = checkedPageSize(pageSize);
    std::size_t position = 0;
    compression::InputFilter filter(compression::FilterOperation::decompress, *filterAlgorithm,
                                    kDecompressionBufferCapacity, [&](std::size_t most) {
                                        const compression::ByteView slice(data.data() + position,
                                                                          std::min(most, data.size() - position));
                                        position += slice.size();
                                        return slice;
                                    });
    Data result;
    while (const auto piece = filter.readData(page)) {
        if (piece->size() > maximumLength - result.size()) throw tooLong();
        result.insert(result.end(), piece->begin(), piece->end());
    }
    return result;
}

} // namespace WexFoundation
