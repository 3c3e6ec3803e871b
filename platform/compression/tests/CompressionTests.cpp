#include "platform/compression/Compression.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

using namespace platform::compression;

namespace {

constexpr Algorithm kAlgorithms[] = {Algorithm::zlib, Algorithm::lzma, Algorithm::lz4, Algorithm::zstd, Algorithm::lzfse};

// Text-like bytes that compress, followed by random bytes that do not (those
// blocks are stored).
Bytes sampleData(std::size_t size) {
    Bytes data(size);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = i < size / 2 ? static_cast<std::uint8_t>("wexlo headset "[i % 14]) : static_cast<std::uint8_t>(random());
    }
    return data;
}

Bytes encodeStream(Algorithm algorithm, const Bytes& plain, std::size_t blockSize) {
    Bytes out;
    StreamEncoder encoder(algorithm, [&](ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); },
                          blockSize);
    // Uneven writes cross block boundaries.
    for (std::size_t offset = 0; offset < plain.size(); offset += 777) {
        encoder.write(ByteView(plain).subspan(offset, std::min<std::size_t>(777, plain.size() - offset)));
    }
    encoder.finish();
    return out;
}

Source memorySource(const Bytes& bytes) {
    auto offset = std::make_shared<std::size_t>(0);
    return [&bytes, offset](std::span<std::uint8_t> buffer) {
        const std::size_t take = std::min(buffer.size(), bytes.size() - *offset);
        std::memcpy(buffer.data(), bytes.data() + *offset, take);
        *offset += take;
        return take;
    };
}

Bytes decodeStream(const Bytes& stream) {
    StreamDecoder decoder(memorySource(stream));
    Bytes out;
    std::uint8_t buffer[1000];
    while (const std::size_t count = decoder.read(buffer)) out.insert(out.end(), buffer, buffer + count);
    return out;
}

} // namespace

TEST(Compression, BlocksAndStreamsRoundTripForEveryAlgorithm) {
    const Bytes plain = sampleData(20000);
    for (const Algorithm algorithm : kAlgorithms) {
        SCOPED_TRACE(std::string(name(algorithm)));
        const Bytes block = compressBlock(algorithm, ByteView(plain).first(10000));
        EXPECT_LT(block.size(), 10000u);
        EXPECT_EQ(decompressBlock(algorithm, block, 10000), Bytes(plain.begin(), plain.begin() + 10000));

        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, plain.size()}) {
            const Bytes input(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size));
            const Bytes stream = encodeStream(algorithm, input, 4096);
            EXPECT_EQ(StreamDecoder(memorySource(stream)).algorithm(), algorithm);
            EXPECT_EQ(decodeStream(stream), input) << size;
        }
    }
}

TEST(Compression, CorruptedStreamsThrowInsteadOfReturningWrongBytes) {
    const Bytes plain = sampleData(6000);
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"empty input", [](Bytes& s) { s.clear(); }},
        {"foreign magic", [](Bytes& s) { s[0] = 'P'; }},
        {"unknown algorithm", [](Bytes& s) { s[4] = 99; }},
        {"block size above the limit", [](Bytes& s) { s[11] = 0x7f; }},
        {"first block body flipped", [](Bytes& s) { s[30] ^= 0x5a; }},
        {"first block checksum flipped", [](Bytes& s) { s[20] ^= 0x01; }},
        {"plain size larger than block size", [](Bytes& s) { s[14] = 0xff; }},
        {"truncated inside a block", [](Bytes& s) { s.resize(s.size() / 2); }},
        {"end block missing", [](Bytes& s) { s.resize(s.size() - 12); }},
        {"data after the end block", [](Bytes& s) { s.push_back(0); }},
    };
    for (const Algorithm algorithm : kAlgorithms) {
        const Bytes intact = encodeStream(algorithm, plain, 4096);
        for (const auto& c : cases) {
            Bytes stream = intact;
            c.damage(stream);
            EXPECT_THROW(decodeStream(stream), CompressionError) << name(algorithm) << ": " << c.what;
        }
        // Raw blocks: a damaged body or a wrong expected size is refused.
        Bytes block = compressBlock(algorithm, plain);
        EXPECT_THROW(decompressBlock(algorithm, block, plain.size() + 1), CompressionError) << name(algorithm);
        block[block.size() / 2] ^= 0xff;
        block.resize(block.size() - 3);
        EXPECT_THROW(decompressBlock(algorithm, block, plain.size()), CompressionError) << name(algorithm);
    }
}

TEST(Compression, LzfseBlocksAreWholeLzfseStreamsAndUnknownNumbersAreRefused) {
    const Bytes plain = sampleData(3000);
    const Bytes block = compressBlock(Algorithm::lzfse, plain);
    ASSERT_GE(block.size(), 8u);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 3), "bvx");
    EXPECT_EQ(std::string(block.end() - 4, block.end()), "bvx$");
    // A stream naming the next, unassigned number is not ours.
    Bytes stream = encodeStream(Algorithm::lzfse, plain, 1024);
    EXPECT_EQ(stream[4], 5);
    EXPECT_EQ(decodeStream(stream), plain);
    stream[4] = 6;
    try {
        decodeStream(stream);
        FAIL() << "a stream of algorithm 6 decoded";
    } catch (const CompressionError& error) {
        EXPECT_STREQ(error.what(), "unknown compression algorithm in stream");
    }
}
