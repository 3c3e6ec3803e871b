#include "WexFoundation/Symbols/WexSymbolsCompressionAlgorithm.hpp"

namespace WexFoundation {

std::optional<platform::compression::FilterAlgorithm> systemAlgorithm(WexSymbolsCompressionAlgorithm algorithm) {
    using platform::compression::FilterAlgorithm;
    switch (algorithm) {
    case WexSymbolsCompressionAlgorithm::none: return std::nullopt;
    case WexSymbolsCompressionAlgorithm::lz4: return FilterAlgorithm::lz4;
    case WexSymbolsCompressionAlgorithm::zlib: return FilterAlgorithm::zlib;
    case WexSymbolsCompressionAlgorithm::lzma: return FilterAlgorithm::lzma;
    case WexSymbolsCompressionAlgorithm::lzfse: return FilterAlgorithm::lzfse;
    }
    return std::nullopt;
}

} // namespace WexFoundation
