#include "platform/compression/StreamCodec.hpp"

#include "platform/compression/LibraryCodecs.hpp"
#include "platform/compression/Lz4BlockStream.hpp"
#include "platform/compression/LzfseStream.hpp"

namespace platform::compression {

std::string_view name(FilterAlgorithm algorithm) {
    switch (algorithm) {
    case FilterAlgorithm::lz4: return "lz4";
    case FilterAlgorithm::zlib: return "zlib";
    case FilterAlgorithm::lzma: return "lzma";
    case FilterAlgorithm::lzfse: return "lzfse";
    }
    return "unknown";
}

std::unique_ptr<StreamCodec> makeStreamCodec(FilterOperation operation, FilterAlgorithm algorithm) {
    const bool compress = operation == FilterOperation::compress;
    switch (algorithm) {
    case FilterAlgorithm::zlib: return makeDeflateCodec(operation);
    case FilterAlgorithm::lzma: return makeXzCodec(operation);
    case FilterAlgorithm::lz4:
        if (compress) return std::make_unique<Lz4StreamEncoder>();
        return std::make_unique<Lz4StreamDecoder>();
    case FilterAlgorithm::lzfse:
        if (compress) return std::make_unique<LzfseStreamEncoder>();
        return std::make_unique<LzfseStreamDecoder>();
    }
    throw CompressionError("unknown filter algorithm");
}

} // namespace platform::compression
