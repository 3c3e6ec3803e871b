#include "WexFoundation/Symbols/DataCompression.hpp"

#include "platform/compression/Compression.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace WexFoundation;
using platform::compression::CompressionError;
using platform::compression::FilterAlgorithm;

namespace {

using Algorithm = WexSymbolsCompressionAlgorithm;

Data textSample(std::size_t size) {
    const std::string line = "speaker.wave.2.fill\tAirPods Pro\tbattery.100percent\n";
    Data data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(line[i % line.size()]);
    return data;
}

} // namespace

TEST(WexSymbolsCompressionAlgorithm, CasesRawValuesAndFilterAlgorithms) {
    const struct {
        Algorithm value;
        std::string_view raw;
        std::optional<std::uint16_t> identifier;
    } cases[] = {
        {Algorithm::none, "none", std::nullopt},  {Algorithm::lz4, "lz4", 0x100},     {Algorithm::zlib, "zlib", 0x205},
        {Algorithm::lzma, "lzma", 0x306},         {Algorithm::lzfse, "lzfse", 0x801},
    };
    const auto all = allCases<Algorithm>();
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(all[i], c.value);
        EXPECT_EQ(rawValue(c.value), c.raw);
        EXPECT_EQ(fromRawValue<Algorithm>(c.raw), c.value);
        EXPECT_EQ(std::hash<Algorithm>{}(c.value), std::hash<std::string_view>{}(c.raw));
        const auto filter = systemAlgorithm(c.value);
        EXPECT_EQ(filter ? std::optional(static_cast<std::uint16_t>(*filter)) : std::nullopt, c.identifier) << c.raw;
    }
    for (const std::string_view other : {"LZFSE", "", "deflate", "lz4 "}) {
        EXPECT_FALSE(fromRawValue<Algorithm>(other).has_value()) << other;
    }
}

TEST(DataCompression, EveryAlgorithmRoundTripsWhateverThePageSizes) {
    const Data inputs[] = {{}, textSample(300), textSample(20000)};
    for (const Algorithm algorithm : allCases<Algorithm>()) {
        for (const Data& input : inputs) {
            SCOPED_TRACE(std::string(rawValue(algorithm)) + " of " + std::to_string(input.size()) + " bytes");
            const Data stream = wf_compressed(input, algorithm, 128);
            if (algorithm == Algorithm::none) {
                EXPECT_EQ(stream, input);
            } else {
                // Even no data is a stream of some bytes.
                EXPECT_FALSE(stream.empty());
                if (input.size() > 1000) {
                    EXPECT_LT(stream.size(), input.size() / 4);
                }
            }
            for (const std::int64_t page : {1, 128, 65536}) {
                if (page == 1 && input.size() > 1000) continue;
                EXPECT_EQ(wf_compressed(input, algorithm, page), stream) << page;
                EXPECT_EQ(wf_decompressed(stream, algorithm, page), input) << page;
            }
        }
    }
}

TEST(DataCompression, InvalidStreamsAndPagesBelowOneThrow) {
    const Data notAStream = textSample(500);
    for (const Algorithm algorithm : {Algorithm::lz4, Algorithm::zlib, Algorithm::lzma, Algorithm::lzfse}) {
        SCOPED_TRACE(std::string(rawValue(algorithm)));
        EXPECT_THROW(wf_decompressed(notAStream, algorithm, 128), CompressionError);
        Data cut = wf_compressed(textSample(5000), algorithm, 128);
        cut.resize(cut.size() - 1);
        EXPECT_THROW(wf_decompressed(cut, algorithm, 128), CompressionError);
        for (const std::int64_t page : {0, -1}) {
            EXPECT_THROW(wf_compressed(notAStream, algorithm, page), CompressionError);
            EXPECT_THROW(wf_decompressed(notAStream, algorithm, page), CompressionError);
        }
    }
}
