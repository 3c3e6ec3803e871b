#pragma once

// How a symbols database file is compressed; coded as its text raw value.
// systemAlgorithm() names the filter algorithm of each case and is the one
// place that maps between the two.

#include "WexFoundation/Records/EnumTable.hpp"
#include "platform/compression/FilterAlgorithm.hpp"

#include <functional>
#include <optional>
#include <string_view>

namespace WexFoundation {

enum class WexSymbolsCompressionAlgorithm { none, lz4, zlib, lzma, lzfse };

template <>
struct EnumTraits<WexSymbolsCompressionAlgorithm> {
    using A = WexSymbolsCompressionAlgorithm;
    static constexpr std::string_view typeName = "WexSymbolsCompressionAlgorithm";
    static constexpr EnumCase<A, std::string_view> cases[] = {
        {A::none, "none", "none"}, {A::lz4, "lz4", "lz4"},       {A::zlib, "zlib", "zlib"},
        {A::lzma, "lzma", "lzma"}, {A::lzfse, "lzfse", "lzfse"},
    };
};

// The filter algorithm of a case (zlib is raw DEFLATE, lzma is xz); none
// for `none`, whose bytes pass unchanged.
std::optional<platform::compression::FilterAlgorithm> systemAlgorithm(WexSymbolsCompressionAlgorithm algorithm);

} // namespace WexFoundation

// Hashes as its raw value text.
template <>
struct std::hash<WexFoundation::WexSymbolsCompressionAlgorithm> {
    std::size_t operator()(WexFoundation::WexSymbolsCompressionAlgorithm algorithm) const noexcept {
        return std::hash<std::string_view>{}(WexFoundation::rawValue(algorithm));
    }
};
