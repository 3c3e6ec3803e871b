/*
 * Exercises the LZFSE codec through GoogleTest: fixture pairs are decoded in streaming and
 * one-shot form, the library's own compressed output is read back, and hand-built streams probe
 * single opcodes and error paths. The helpers in the unnamed namespace build or take apart streams
 * at byte level, so a test can use a block kind the compressor is not expected to emit, or a
 * header that contradicts its payload. Streaming runs vary the output page size and the input
 * slice size, since neither may change the result.
 */
#include "platform/compression/FseBlock.hpp"
#include "platform/compression/tests/FilterTestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform::compression;
using namespace platform::compression::testing;

namespace {

constexpr FilterAlgorithm kLzfse = FilterAlgorithm::lzfse;

// Looks at the .lzfse half of a fixture pair only, so a pair gives one name. directory_iterator
// promises no order; without the sort the traced cases could come in a different order on another
// machine.
std::vector<std::string> vectorNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(WEXLO_TEST_FIXTURES) + "/lzfse")) {
        if (entry.path().extension() == ".lzfse") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The magic of every block of a stream, in order.
std::vector<std::string> blockKinds(const Bytes& stream) {
    std::vector<std::string> kinds;
    std::size_t at = 0;
    // Only raw and LZVN blocks have a length this walk works out: a raw block declaring 16 bytes
    // moves it on by 8 + 16 = 24. Any other magic is recorded and ends the walk, so a stream
    // opening with "bvx1" or "bvx2" yields just that entry.
    while (at + 4 <= stream.size()) {
        const std::string kind(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        kinds.push_back(kind);
        const auto u32 = [&](std::size_t offset) { return readU32(stream.data() + at + offset); };
        if (kind == "bvx-") at += 8 + u32(4);
        else if (kind == "bvxn") at += 12 + u32(8);
        else break;
    }
    return kinds;
}

// Turns the outcome into text for the table of malformed streams. A stream that decodes after all
// returns a sentence matching none of the expected messages, so its case fails.
std::string decodeError(const Bytes& stream, std::size_t sliceSize = 65536) {
    try {
        decompressed(kLzfse, stream, 4096, sliceSize);
    } catch (const CompressionError& error) {
        return error.what();
    }
    return "decoded without an error";
}

// Overwrites four bytes in place, lowest byte first: 5001 (0x1389) becomes 89 13 00 00. The buffer
// is not grown, so at + 4 must lie within it.
void putU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// decodedSize is written as given and not compared with the payload, which lets a test declare too
// much or too little. The payload size is derived, so a test that needs it wrong patches offset 8
// afterwards.
Bytes lzvnBlock(std::uint32_t decodedSize, const Bytes& payload, bool end = true) {
    Bytes stream = bytesOf("bvxn");
    appendU32(stream, decodedSize);
    appendU32(stream, static_cast<std::uint32_t>(payload.size()));
    stream.insert(stream.end(), payload.begin(), payload.end());
    if (end) appendMagic(stream, "bvx$");
    return stream;
}

// The same block with a plain ("bvx1") header in place of the packed one.
Bytes asVersion1(ByteView v2Block) {
    // The view must hold exactly one block, because everything after the header is copied as
    // payload. Only the header changes form; the coded payload is kept bit for bit.
    const fse::BlockHeader h = fse::readV2Header(v2Block);
    Bytes out = bytesOf("bvx1");
    // Order and widths are the layout a "bvx1" reader expects. The second value is the combined
    // payload size; its two parts follow separately after the counts.
    for (const std::uint32_t value : {h.rawSize, h.literalPayloadSize + h.lmdPayloadSize, h.literalCount, h.matchCount,
                                      h.literalPayloadSize, h.lmdPayloadSize, static_cast<std::uint32_t>(h.literalBits)}) {
        appendU32(out, value);
    }
    auto put16 = [&](std::uint16_t value) {
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    for (const auto state : h.literalStates) put16(state);
    appendU32(out, static_cast<std::uint32_t>(h.lmdBits));
    for (const auto state : {h.lState, h.mState, h.dState}) put16(state);
    for (const auto f : h.lFrequencies) put16(f);
    for (const auto f : h.mFrequencies) put16(f);
    for (const auto f : h.dFrequencies) put16(f);
    for (const auto f : h.literalFrequencies) put16(f);
    // Brings the header to its fixed length, with zeros for whatever the fields leave over, so
    // that the payload starts at kV1HeaderSize.
    out.resize(fse::kV1HeaderSize);
    out.insert(out.end(), v2Block.begin() + static_cast<std::ptrdiff_t>(h.headerSize), v2Block.end());
    return out;
}

} // namespace

// Streams from an independent encoder of the format (raw, LZVN and "bvx2"
// blocks, up to thirteen per stream; README.md in the fixtures).
TEST(Lzfse, ReferenceVectorsDecodeByteForByteWhateverThePagesAndSlices) {
    const auto names = vectorNames();
    // Stops a missing or half-copied fixture folder from passing as a loop over nothing.
    ASSERT_EQ(names.size(), 14u);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const Bytes stream = readFixture("lzfse/" + name + ".lzfse");
        const Bytes original = readFixture("lzfse/" + name + ".bin");
        EXPECT_EQ(decompressed(kLzfse, stream, 65536), original);
        EXPECT_EQ(decompressed(kLzfse, stream, 128, 4096), original);
        // At once: decoded straight into one buffer that is every block's history.
        EXPECT_EQ(decompressBlock(Algorithm::lzfse, stream, original.size()), original);
        // The one-shot call takes the exact decoded size; one byte more or less has to be refused,
        // not padded or cut off.
        EXPECT_THROW(decompressBlock(Algorithm::lzfse, stream, original.size() + 1), CompressionError);
        // For an empty original, size() - 1 would wrap round to the largest size_t.
        if (!original.empty()) {
            EXPECT_THROW(decompressBlock(Algorithm::lzfse, stream, original.size() - 1), CompressionError);
        }
        // Losing the last byte damages the four-byte end magic, while the extra byte further down
        // leaves data behind an intact one.
        Bytes cut(stream.begin(), stream.end() - 1);
        EXPECT_THROW(decompressBlock(Algorithm::lzfse, cut, original.size()), CompressionError);
        Bytes trailing = stream;
        trailing.push_back(0);
        EXPECT_THROW(decompressBlock(Algorithm::lzfse, trailing, original.size()), CompressionError);
        if (original.size() <= 5000) {
            EXPECT_EQ(decompressed(kLzfse, stream, 1), original);
            // Input in single bytes: every header and payload is gathered piece by piece.
            EXPECT_EQ(decompressed(kLzfse, stream, 100, 1), original);
        }
    }
}

TEST(Lzfse, Version1BlocksDecodeLikeTheirVersion2Form) {
    for (const char* name : {"text-5000", "zeros-300k", "random-100k"}) {
        SCOPED_TRACE(name);
        const Bytes stream = readFixture(std::string("lzfse/") + name + ".lzfse");
        const Bytes original = readFixture(std::string("lzfse/") + name + ".bin");
        Bytes converted;
        std::size_t at = 0;
        // Measures a block from its own header, converts it and steps to the next. The end block
        // stops the loop and is appended afresh. The chosen fixtures must hold only "bvx2" blocks
        // before the end, since asVersion1 unpacks that header form.
        while (!hasMagic(ByteView(stream).subspan(at), "bvx$")) {
            const auto sizes = fse::readBlockSizes(ByteView(stream).subspan(at), false);
            const std::size_t length = sizes.headerSize + sizes.literalPayloadSize + sizes.lmdPayloadSize;
            const Bytes block = asVersion1(ByteView(stream).subspan(at, length));
            converted.insert(converted.end(), block.begin(), block.end());
            at += length;
        }
        appendMagic(converted, "bvx$");
        // blockKinds cannot step over a "bvx1" block, so only its first entry tells anything here.
        EXPECT_EQ(blockKinds(converted).front(), "bvx1");
        EXPECT_EQ(decompressed(kLzfse, converted, 4096, 333), original);
    }
}

TEST(Lzfse, OurStreamsAreLzvnAndRawBlocksThatOurDecoderReads) {
    for (const auto& name : vectorNames()) {
        SCOPED_TRACE(name);
        const Bytes original = readFixture("lzfse/" + name + ".bin");
        const Bytes stream = compressed(kLzfse, original, 128);
        EXPECT_EQ(decompressed(kLzfse, stream, 128), original);
        const auto kinds = blockKinds(stream);
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.back(), "bvx$");
        for (std::size_t i = 0; i + 1 < kinds.size(); ++i) EXPECT_TRUE(kinds[i] == "bvxn" || kinds[i] == "bvx-") << kinds[i];
        // Text shrinks to LZVN; random bytes stay raw, costing only the headers.
        if (name.starts_with("text") || name.starts_with("zeros")) {
            // Halving is expected only of names that start with text or zeros; "short-text"
            // therefore gets the round trip and the block kind checks alone.
            EXPECT_EQ(kinds.front(), "bvxn");
            EXPECT_LT(stream.size(), original.size() / 2);
        }
        if (name.starts_with("random")) {
            EXPECT_EQ(kinds.front(), "bvx-");
            // Allows eight header bytes per 64 KiB piece and four for the end block: 100000 bytes
            // may grow by (1 + 1) * 8 + 4 = 20.
            EXPECT_LE(stream.size(), original.size() + 8 * ((original.size() >> 16) + 1) + 4);
        }
    }
}

// In the short forms the opcode byte holds the literal count in its top two bits, the match length
// minus 3 in the next three, and high distance bits or a form marker in the low three. So 0x46, or
// 01 000 110, is one literal, length 3 and the previous-distance marker. The medium form's 0x04 <<
// 2 | 1 carries distance 4 and a low length part of 1, giving 1 + 3 = 4. The long forms add 16 to
// their second byte, so 0xf0 0x02 is a match of 18.
TEST(Lzfse, LzvnOpcodesOfEveryFormDecode) {
    // "abc", then matches in each distance form, the previous-distance forms
    // and no-operation opcodes.
    const Bytes payload = {
        0xe3, 'a', 'b', 'c',        // 3 literals
        0x00, 0x03,                 // small distance 3, length 3: "abc"
        0x0e,                       // no operation
        0x46, 'x',                  // previous distance with 1 literal, length 3: "x" + "bcx"
        0xf2,                       // previous distance, length 2
        0xa0, 0x04 << 2 | 1, 0x00,  // medium distance 4, length 4: 0 literals
        0x07, 0x07, 0x00,           // large distance 7, length 3
        0x16,                       // no operation
        0xe0, 0x00,                 // 16 literals
        'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '0', '1', '2', '3', '4',
        0xf0, 0x02,                 // previous distance (7), length 18
        0x06, 0, 0, 0, 0, 0, 0, 0,  // end of stream
    };
    // Rebuilds the result without the decoder, one copy call for a match opcode after the first.
    // It comes to 53 bytes, which is also the size the block declares.
    std::string expected = "abcabc";
    auto copy = [&](std::size_t distance, std::size_t length) {
        // Going byte by byte matters when length exceeds distance: copy(7, 18) reads bytes it has
        // just written, giving "yz01234" twice and then "yz01".
        for (std::size_t i = 0; i < length; ++i) expected += expected[expected.size() - distance];
    };
    expected += "x";
    copy(3, 3);
    copy(3, 2);
    copy(4, 4);
    copy(7, 3);
    expected += "pqrstuvwxyz01234";
    // Still distance 7, because the 16 literals in between carry no match and leave the previous
    // distance alone.
    copy(7, 18);
    EXPECT_EQ(decompressed(kLzfse, lzvnBlock(static_cast<std::uint32_t>(expected.size()), payload)), bytesOf(expected));
}

TEST(Lzfse, MalformedStreamsStopWithAnErrorNamingTheBlockKind) {
    const Bytes vector = readFixture("lzfse/text-5000.lzfse");  // one "bvx2" block
    const Bytes lzvn = readFixture("lzfse/short-text.lzfse");   // one "bvxn" block
    // The second block of a stream refers to the first one's output.
    const Bytes laterBlock = [] {
        // Without its first block the stream is still well formed, but its matches reach for
        // history that was never put out, which only shows while decoding.
        const Bytes stream = readFixture("lzfse/text-200k.lzfse");
        const auto first = fse::readBlockSizes(stream, false);
        return Bytes(stream.begin() + static_cast<std::ptrdiff_t>(first.headerSize + first.literalPayloadSize +
                                                                  first.lmdPayloadSize),
                     stream.end());
    }();
    const Bytes eos = {0x06, 0, 0, 0, 0, 0, 0, 0};
    auto withEos = [&](Bytes ops) {
        ops.insert(ops.end(), eos.begin(), eos.end());
        return ops;
    };
    // Takes the bytes by value, so a case edits its own copy and the shared lzvn and vector
    // streams stay intact for the others.
    auto changed = [](Bytes bytes, const std::function<void(Bytes&)>& change) {
        change(bytes);
        return bytes;
    };
    // error is a fragment searched for in the message. The small cases are sized to break one rule
    // at a time: 0xe2 'a' 'b' puts out two bytes, then 0x08 0x03 asks for length 4 at distance 3,
    // one byte before the start, while the declared 6 fits 2 + 4. In "match past the size", 0x00
    // 0x01 brings 2 + 3 = 5 bytes against a declared 4.
    const struct {
        const char* what;
        Bytes stream;
        const char* error;
    } cases[] = {
        {"empty input", {}, "the end block is missing"},
        {"end block missing", changed(lzvn, [](Bytes& s) { s.resize(s.size() - 4); }), "the end block is missing"},
        {"cut inside the end block", changed(lzvn, [](Bytes& s) { s.resize(s.size() - 2); }), "stream ends inside the block"},
        {"unknown magic", bytesOf("bvx?"), "'bvx?' block: unknown block magic"},
        {"binary magic", Bytes{0, 1, 2, 3}, "block of magic 0x00010203: unknown block magic"},
        {"raw block cut short", changed(bytesOf("bvx-\x10\0\0\0abc"), [](Bytes&) {}), "'bvx-' block: the stream ends inside"},
        {"raw size over the limit", bytesOf("bvx-\xff\xff\xff\xff"), "'bvx-' block: declared size above the limit"},
        {"data after the end", changed(lzvn, [](Bytes& s) { s.push_back(0); }), "data after the end of the lzfse stream"},
        {"lzvn size beyond its payload", lzvnBlock(100000, eos), "'bvxn' block: declared size beyond what the payload"},
        {"lzvn payload over the limit", changed(lzvn, [](Bytes& s) { putU32(s, 8, 0x7fffffff); }), "'bvxn' block: declared size above"},
        {"lzvn cut inside its payload", changed(lzvn, [](Bytes& s) { s.resize(100); }), "'bvxn' block: the stream ends inside"},
        {"lzvn distance before the output", lzvnBlock(6, withEos({0xe2, 'a', 'b', 0x08, 0x03})), "'bvxn' block: a match distance reaches before"},
        {"lzvn distance 0", lzvnBlock(6, withEos({0xe2, 'a', 'b', 0x08, 0x00})), "'bvxn' block: a match distance reaches before"},
        {"lzvn previous distance unset", lzvnBlock(6, withEos({0xe2, 'a', 'b', 0xf4})), "'bvxn' block: a match distance reaches before"},
        {"lzvn undefined opcode", lzvnBlock(6, withEos({0xe2, 'a', 'b', 0x72})), "'bvxn' block: undefined opcode"},
        {"lzvn without end opcode", lzvnBlock(2, {0xe2, 'a', 'b'}), "'bvxn' block: the payload ends inside an opcode"},
        {"lzvn end padding cut", lzvnBlock(2, {0xe2, 'a', 'b', 0x06, 0, 0}), "'bvxn' block: the payload ends inside an opcode"},
        {"lzvn shorter than declared", lzvnBlock(3, withEos({0xe2, 'a', 'b'})), "'bvxn' block: the block ends before its declared size"},
        {"lzvn literals past the size", lzvnBlock(1, withEos({0xe2, 'a', 'b'})), "'bvxn' block: literals run past"},
        {"lzvn match past the size", lzvnBlock(4, withEos({0xe2, 'a', 'b', 0x00, 0x01})), "'bvxn' block: a match runs past"},
        // An empty first block has no output to copy into: its opcode's (no) literals copy nothing.
        {"lzvn empty block with a match", lzvnBlock(0, withEos({0x00, 0x01})), "'bvxn' block: a match distance reaches before"},
        {"fse cut inside the block", changed(vector, [](Bytes& s) { s.resize(600); }), "'bvx2' block: the stream ends inside"},
        {"fse header size too small", changed(vector, [](Bytes& s) { putU32(s, 24, 20); }), "'bvx2' block: header size out of range"},
        {"fse size beyond the triples", changed(vector, [](Bytes& s) { putU32(s, 4, 100000000); }), "'bvx2' block: declared size above the limit"},
        {"fse one byte more declared", changed(vector, [](Bytes& s) { putU32(s, 4, 5001); }), "'bvx2' block: the block ends before its declared size"},
        {"fse one byte less declared", changed(vector, [](Bytes& s) { putU32(s, 4, 4999); }), "'bvx2' block: literals run past"},
        {"fse frequencies damaged", changed(vector, [](Bytes& s) { s[40] ^= 0xff; }), "'bvx2' block: symbol frequencies do not fill"},
        {"fse state out of range", changed(vector, [](Bytes& s) { s[31] |= 0x3f; }), "'bvx2' block: state out of range"},
        {"fse distance before the output", laterBlock, "'bvx2' block: a match distance reaches before"},
        {"fse literal bit count changed", changed(vector, [](Bytes& s) { s[15] |= 0x70; }), "'bvx2' block: literal bits left unused"},
        // The literal stream's last byte (header 170 bytes, literals 129) holds one bit.
        {"fse bits above the stream", changed(vector, [](Bytes& s) { s[170 + 129 - 1] |= 0x80; }), "'bvx2' block: bits set above"},
    };
    for (const auto& c : cases) {
        // One-byte slices make the decoder meet the error while still gathering input; the message
        // must be the same as with large slices.
        for (const std::size_t slice : {std::size_t{1}, std::size_t{65536}}) {
            const std::string error = decodeError(c.stream, slice);
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        }
    }
}
