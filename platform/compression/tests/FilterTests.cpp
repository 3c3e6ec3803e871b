#include "platform/compression/tests/FilterTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace platform::compression;
using namespace platform::compression::testing;

namespace {

constexpr FilterAlgorithm kFilterAlgorithms[] = {FilterAlgorithm::lz4, FilterAlgorithm::zlib, FilterAlgorithm::lzma,
                                           FilterAlgorithm::lzfse};

std::string decodeError(FilterAlgorithm algorithm, const Bytes& stream, std::size_t sliceSize = 65536) {
    try {
        decompressed(algorithm, stream, 4096, sliceSize);
    } catch (const CompressionError& error) {
        return error.what();
    }
    return "";
}

} // namespace

TEST(Filters, EveryAlgorithmRoundTripsAndNoStreamDependsOnThePageSize) {
    const Bytes repeated = [] {
        // 100 KiB of random bytes twice: the second copy lies beyond one block.
        Bytes half = mixedSample(204800);
        half.erase(half.begin(), half.begin() + 102400);
        Bytes whole = half;
        whole.insert(whole.end(), half.begin(), half.end());
        return whole;
    }();
    const struct {
        Bytes bytes;
        bool shrinks;
    } inputs[] = {{{}, false}, {{0x2a}, false}, {mixedSample(300), false}, {mixedSample(256), false},
                  {mixedSample(150000), true}, {repeated, false}};
    for (const FilterAlgorithm algorithm : kFilterAlgorithms) {
        for (const auto& [input, shrinks] : inputs) {
            SCOPED_TRACE(std::string(name(algorithm)) + " of " + std::to_string(input.size()) + " bytes");
            const Bytes stream = compressed(algorithm, input, 128);
            EXPECT_EQ(compressed(algorithm, input, 65536), stream);
            EXPECT_EQ(decompressed(algorithm, stream, 65536), input);
            EXPECT_EQ(decompressed(algorithm, stream, 128, 1000), input);
            if (input.size() < 1000) {
                EXPECT_EQ(compressed(algorithm, input, 1), stream);
                EXPECT_EQ(decompressed(algorithm, stream, 1, 1), input);
            }
            if (shrinks) {
                EXPECT_LT(stream.size(), input.size() * 3 / 4);
            }
        }
    }
}

TEST(Filters, InputGoesInWholePagesThenOneEmptyPiece) {
    const struct {
        std::size_t size, page;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {300, 128, {128, 128, 44, 0}},
        {256, 128, {128, 128, 0}},
        {0, 128, {0}},
        {3, 1, {1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> pieces;
        const Bytes data = mixedSample(c.size);
        Bytes joined;
        writeInPages(data, c.page, [&](ByteView piece) {
            pieces.push_back(piece.size());
            joined.insert(joined.end(), piece.begin(), piece.end());
        });
        EXPECT_EQ(pieces, c.pieces) << c.size;
        EXPECT_EQ(joined, data);
    }
    EXPECT_THROW(writeInPages(mixedSample(3), 0, [](ByteView) {}), CompressionError);
}

TEST(Filters, StreamsHaveThePlatformLibrarysFraming) {
    // Raw DEFLATE: no zlib header and no checksum.
    const Bytes hello = bytesOf("hello");
    const Bytes deflate = {0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00};
    EXPECT_EQ(compressed(FilterAlgorithm::zlib, hello), deflate);
    EXPECT_EQ(decompressed(FilterAlgorithm::zlib, deflate), hello);
    // xz: its stream header magic and footer magic.
    const Bytes xz = compressed(FilterAlgorithm::lzma, hello);
    EXPECT_EQ(Bytes(xz.begin(), xz.begin() + 6), (Bytes{0xfd, '7', 'z', 'X', 'Z', 0}));
    EXPECT_EQ(Bytes(xz.end() - 2, xz.end()), bytesOf("YZ"));
    // LZ4: a raw block, then an LZ4 block whose first match copies six
    // bytes from the raw block before it.
    Bytes lz4 = bytesOf("bv4-");
    appendU32(lz4, 6);
    lz4.insert(lz4.end(), hello.begin(), hello.end());
    lz4.push_back(' ');
    appendMagic(lz4, "bv41");
    appendU32(lz4, 6 + 13);
    appendU32(lz4, 3 + 1 + 13);
    const Bytes sequences = {0x02, 0x06, 0x00, 0xd0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm'};
    lz4.insert(lz4.end(), sequences.begin(), sequences.end());
    appendMagic(lz4, "bv4$");
    EXPECT_EQ(decompressed(FilterAlgorithm::lz4, lz4, 5), bytesOf("hello hello abcdefghijklm"));
    // Our LZ4 blocks reach back too: 60,000 random bytes twice cross the
    // 64 KiB block boundary, and the second block is all matches into the first.
    Bytes twice = mixedSample(120000);
    twice.erase(twice.begin(), twice.begin() + 60000);
    twice.insert(twice.end(), twice.begin(), twice.end());
    const Bytes stream = compressed(FilterAlgorithm::lz4, twice, 65536);
    EXPECT_LT(stream.size(), 70000u);
    EXPECT_EQ(decompressed(FilterAlgorithm::lz4, stream), twice);
}

TEST(Filters, DamagedStreamsThrowForEveryAlgorithm) {
    const Bytes plain = mixedSample(20000);
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::vector<FilterAlgorithm> algorithms;
    } cases[] = {
        {"empty input", [](Bytes& s) { s.clear(); }, {std::begin(kFilterAlgorithms), std::end(kFilterAlgorithms)}},
        {"not a stream", [](Bytes& s) { s.assign(64, 0xff); }, {std::begin(kFilterAlgorithms), std::end(kFilterAlgorithms)}},
        {"cut in half", [](Bytes& s) { s.resize(s.size() / 2); }, {std::begin(kFilterAlgorithms), std::end(kFilterAlgorithms)}},
        {"last byte missing", [](Bytes& s) { s.pop_back(); }, {std::begin(kFilterAlgorithms), std::end(kFilterAlgorithms)}},
        {"a byte after the end", [](Bytes& s) { s.push_back(0); }, {std::begin(kFilterAlgorithms), std::end(kFilterAlgorithms)}},
        {"checksummed byte flipped", [](Bytes& s) { s[s.size() / 2] ^= 0x10; }, {FilterAlgorithm::lzma}},
        {"decoded size one more", [](Bytes& s) { s[4] += 1; }, {FilterAlgorithm::lz4}},
        {"decoded size beyond the payload", [](Bytes& s) { s[7] = 0x03; }, {FilterAlgorithm::lz4}},
        {"unknown block magic", [](Bytes& s) { s[3] = '9'; }, {FilterAlgorithm::lz4, FilterAlgorithm::lzfse}},
    };
    for (const FilterAlgorithm algorithm : kFilterAlgorithms) {
        const Bytes intact = compressed(algorithm, plain, 4096);
        for (const auto& c : cases) {
            if (std::find(c.algorithms.begin(), c.algorithms.end(), algorithm) == c.algorithms.end()) continue;
            Bytes stream = intact;
            c.damage(stream);
            for (const std::size_t slice : {std::size_t{7}, std::size_t{65536}}) {
                EXPECT_NE(decodeError(algorithm, stream, slice), "") << name(algorithm) << ": " << c.what;
            }
        }
    }
}

TEST(Filters, FiltersEndOnceAndRefuseMisuse) {
    int ends = 0;
    Bytes out;
    OutputFilter filter(FilterOperation::compress, FilterAlgorithm::lzfse, 16, [&](std::optional<ByteView> piece) {
        if (!piece) ++ends;
        if (piece) out.insert(out.end(), piece->begin(), piece->end());
    });
    filter.write(bytesOf("abc"));
    EXPECT_EQ(ends, 0);
    filter.write({});
    EXPECT_EQ(ends, 1);
    EXPECT_THROW(filter.write(bytesOf("more")), CompressionError);
    EXPECT_EQ(decompressed(FilterAlgorithm::lzfse, out), bytesOf("abc"));

    EXPECT_THROW(OutputFilter(FilterOperation::compress, FilterAlgorithm::zlib, 0, [](std::optional<ByteView>) {}),
                 CompressionError);
    EXPECT_THROW(InputFilter(FilterOperation::decompress, FilterAlgorithm::zlib, 0, [](std::size_t) { return ByteView(); }),
                 CompressionError);

    // Bytes after the end are found even when they come in a later slice.
    Bytes stream = compressed(FilterAlgorithm::lz4, bytesOf("abc"));
    const std::size_t intactSize = stream.size();
    stream.push_back('!');
    int calls = 0;
    InputFilter reader(FilterOperation::decompress, FilterAlgorithm::lz4, 65536, [&](std::size_t) {
        ++calls;
        return calls == 1 ? ByteView(stream).first(intactSize) : calls == 2 ? ByteView(stream).last(1) : ByteView();
    });
    EXPECT_THROW(reader.readData(100), CompressionError);
    InputFilter empty(FilterOperation::decompress, FilterAlgorithm::lz4, 8, [](std::size_t) { return ByteView(); });
    EXPECT_THROW(empty.readData(0), CompressionError);
}
