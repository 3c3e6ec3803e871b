#include "platform/compression/FseBlock.hpp"

#include "platform/compression/BlockStream.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace platform::compression::fse {

namespace {

constexpr std::uint32_t kLiteralStates = 1024;
constexpr std::uint32_t kLStates = 64;
constexpr std::uint32_t kMStates = 64;
constexpr std::uint32_t kDStates = 256;
// The piece the copies of literals and matches move at a time.
constexpr std::size_t kPiece = 16;

// Extra bits after each L, M and D symbol; a symbol's base value is the sum
// of the ranges of the symbols before it.
constexpr std::uint8_t kLExtraBits[kLSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::uint8_t kMExtraBits[kMSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::uint8_t kDExtraBits[kDSymbols] = {0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,
                                                 4,  4,  4,  4,  5,  5,  5,  5,  6,  6,  6,  6,  7,  7,  7,  7,
                                                 8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10, 11, 11, 11, 11,
                                                 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};

std::uint64_t readU64(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | in[i];
    return value;
}

std::uint16_t readU16(const std::uint8_t* in) { return static_cast<std::uint16_t>(in[0] | in[1] << 8); }

std::uint32_t field(std::uint64_t word, int shift, int width) {
    return static_cast<std::uint32_t>((word >> shift) & ((std::uint64_t{1} << width) - 1));
}

// Eight bytes as a little-endian integer.
std::uint64_t loadU64(const std::uint8_t* in) {
    std::uint64_t value;
    std::memcpy(&value, in, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
    return value;
}

// The literal and triple bit streams: read from the last byte of their
// payload towards the first, most significant bits first. The last byte
// holds 8 + bits (bits in -7..0) of them; the bits above must be zero.
class BackwardBitReader {
public:
    BackwardBitReader(ByteView bytes, int bits) : bytes_(bytes), next_(bytes.size()) {
        if (bits < -7 || bits > 0) throw BlockFault("bit count out of range");
        if (bytes.empty()) {
            if (bits != 0) throw BlockFault("bit stream without bytes");
            return;
        }
        const std::uint8_t last = bytes[--next_];
        count_ = 8 + bits;
        if ((last >> count_) != 0) throw BlockFault("bits set above the bit stream");
        accumulator_ = last;
        refill();
    }

    // At least 56 bits are ready afterwards, unless the stream has fewer.
    // Away from the start of the payload the bytes come in with one load.
    void refill() {
        if (next_ >= 8) {
            const int bytes = (63 - count_) >> 3;
            if (bytes == 0) return;
            accumulator_ = accumulator_ << (8 * bytes) | loadU64(bytes_.data() + next_ - 8) >> (64 - 8 * bytes);
            next_ -= static_cast<std::size_t>(bytes);
            count_ += 8 * bytes;
            return;
        }
        while (count_ < 56 && next_ > 0) {
            accumulator_ = accumulator_ << 8 | bytes_[--next_];
            count_ += 8;
        }
    }

    // Bits ready to pull without a refill.
    int available() const { return count_; }

    // The next `bits` bits (at most 32); the caller has checked available().
    std::uint32_t pull(int bits) {
        count_ -= bits;
        const auto value = static_cast<std::uint32_t>(accumulator_ >> count_);
        accumulator_ &= (std::uint64_t{1} << count_) - 1;
        return value;
    }

    // Whether all that is left is the padding an encoder may put before the
    // stream (eight zero bytes before the triples): at most 64 zero bits.
    bool onlyPaddingLeft() const {
        if (accumulator_ != 0 || static_cast<std::size_t>(count_) + 8 * next_ > 64) return false;
        return std::all_of(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(next_),
                           [](std::uint8_t byte) { return byte == 0; });
    }

private:
    ByteView bytes_;
    std::size_t next_;
    std::uint64_t accumulator_ = 0;
    int count_ = 0;
};

struct LiteralEntry {
    std::uint8_t bits = 0;
    std::uint8_t symbol = 0;
    std::uint16_t delta = 0;
};

struct ValueEntry {
    std::uint8_t bits = 0;       // state bits + extra bits
    std::uint8_t extraBits = 0;
    std::uint16_t delta = 0;
    std::uint32_t base = 0;
};

// Lays out a coder's states: each symbol owns as many consecutive states as
// its frequency; a state of symbol s with frequency f reads k or k - 1 bits
// (k the shift that brings f up to the state count) to find the next state.
// The tables live on the stack: a block allocates nothing for them.
template <class Entry, std::uint32_t states, class Fill>
std::array<Entry, states> buildTable(std::span<const std::uint16_t> frequencies, bool used, Fill fill) {
    std::uint32_t total = 0;
    for (const auto frequency : frequencies) total += frequency;
    if (total > states || (used && total != states)) throw BlockFault("symbol frequencies do not fill the states");
    std::array<Entry, states> table{};
    std::uint32_t offset = 0;
    for (std::size_t symbol = 0; symbol < frequencies.size(); ++symbol) {
        const std::uint32_t frequency = frequencies[symbol];
        if (frequency == 0) continue;
        const int shift = std::countl_zero(frequency) - std::countl_zero(states);
        const std::uint32_t wide = ((2 * states) >> shift) - frequency;
        for (std::uint32_t j = 0; j < frequency; ++j) {
            Entry& entry = table[offset + j];
            if (j < wide) {
                fill(entry, symbol, shift, ((frequency + j) << shift) - states);
            } else {
                fill(entry, symbol, shift - 1, (j - wide) << (shift - 1));
            }
        }
        offset += frequency;
    }
    return table;
}

std::array<LiteralEntry, kLiteralStates> literalTable(const BlockHeader& header) {
    return buildTable<LiteralEntry, kLiteralStates>(header.literalFrequencies, header.literalCount > 0,
                                    [](LiteralEntry& e, std::size_t symbol, int bits, std::uint32_t delta) {
                                        e = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(symbol),
                                             static_cast<std::uint16_t>(delta)};
                                    });
}

template <std::uint32_t states, std::size_t symbols>
std::array<ValueEntry, states> valueTable(const std::array<std::uint16_t, symbols>& frequencies,
                                          const std::uint8_t (&extraBits)[symbols], bool used) {
    std::array<std::uint32_t, symbols> bases{};
    for (std::size_t i = 1; i < symbols; ++i) bases[i] = bases[i - 1] + (std::uint32_t{1} << extraBits[i - 1]);
    return buildTable<ValueEntry, states>(frequencies, used,
                                  [&](ValueEntry& e, std::size_t symbol, int bits, std::uint32_t delta) {
                                      e = {static_cast<std::uint8_t>(bits + extraBits[symbol]), extraBits[symbol],
                                           static_cast<std::uint16_t>(delta), bases[symbol]};
                                  });
}

// The value of `entry` (the coder's current one) and the coder's next state.
std::uint32_t decodeValue(const ValueEntry& entry, std::uint32_t& state, BackwardBitReader& in) {
    const std::uint32_t bits = in.pull(entry.bits);
    state = entry.delta + (bits >> entry.extraBits);
    return entry.base + (bits & ((1u << entry.extraBits) - 1));
}

// Copies `length` bytes from `from` to `to` in pieces of Step bytes, writing
// up to Step - 1 bytes past the end. With overlapping ranges `from` must lie
// at least Step bytes before `to`, so that each piece reads bytes already
// written.
template <std::size_t Step>
void copyInPieces(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    for (std::size_t k = 0; k < length; k += Step) std::memcpy(to + k, from + k, Step);
}

// Frequencies of "bvx2": a code of 2, 3, 5, 8 or 14 bits each, read from
// the low bits of a little-endian bit stream.
class FrequencyReader {
public:
    explicit FrequencyReader(ByteView bytes) : bytes_(bytes) {}

    std::uint16_t next() {
        while (count_ <= 48 && position_ < bytes_.size()) {
            accumulator_ |= static_cast<std::uint64_t>(bytes_[position_++]) << count_;
            count_ += 8;
        }
        const auto low = static_cast<std::uint32_t>(accumulator_ & 31);
        int bits;
        std::uint32_t value;
        if ((low & 1) == 0) {
            bits = 2, value = (low >> 1) & 1;
        } else if ((low & 3) == 1) {
            bits = 3, value = 2 + ((low >> 2) & 1);
        } else if ((low & 7) == 3) {
            bits = 5, value = 4 + ((low >> 3) & 3);
        } else if ((low & 15) == 7) {
            bits = 8, value = 8 + static_cast<std::uint32_t>((accumulator_ >> 4) & 15);
        } else {
            bits = 14, value = 24 + static_cast<std::uint32_t>((accumulator_ >> 4) & 1023);
        }
        if (bits > count_) throw BlockFault("the frequency table is cut short");
        accumulator_ >>= bits;
        count_ -= bits;
        return static_cast<std::uint16_t>(value);
    }

private:
    ByteView bytes_;
    std::size_t position_ = 0;
    std::uint64_t accumulator_ = 0;
    int count_ = 0;
};

void checkHeader(const BlockHeader& h) {
    if (h.literalCount > kMaximumLiterals || h.matchCount > kMaximumMatches) throw BlockFault("too many literals or matches");
    if (h.literalBits < -7 || h.literalBits > 0 || h.lmdBits < -7 || h.lmdBits > 0) {
        throw BlockFault("bit count out of range");
    }
    for (const auto state : h.literalStates) {
        if (state >= kLiteralStates) throw BlockFault("literal state out of range");
    }
    if (h.lState >= kLStates || h.mState >= kMStates || h.dState >= kDStates) throw BlockFault("state out of range");
}

} // namespace

std::size_t BlockHeader::largestOutput() const {
    return std::size_t{literalCount} + std::size_t{matchCount} * kMaximumMatchLength;
}

BlockSizes readBlockSizes(ByteView fixedHeader, bool v1) {
    const std::uint8_t* in = fixedHeader.data();
    if (v1) {
        return {readU32(in + 4), readU32(in + 12), readU32(in + 16), kV1HeaderSize, readU32(in + 20), readU32(in + 24)};
    }
    const std::uint64_t f0 = readU64(in + 8), f1 = readU64(in + 16), f2 = readU64(in + 24);
    return {readU32(in + 4), field(f0, 0, 20), field(f0, 40, 20), field(f2, 0, 32), field(f0, 20, 20), field(f1, 40, 20)};
}

BlockHeader readV1Header(ByteView bytes) {
    const std::uint8_t* in = bytes.data();
    BlockHeader h;
    h.headerSize = kV1HeaderSize;
    h.rawSize = readU32(in + 4);
    h.literalCount = readU32(in + 12);
    h.matchCount = readU32(in + 16);
    h.literalPayloadSize = readU32(in + 20);
    h.lmdPayloadSize = readU32(in + 24);
    if (readU32(in + 8) != std::uint64_t{h.literalPayloadSize} + h.lmdPayloadSize) {
        throw BlockFault("the payload size is not the sum of its parts");
    }
    h.literalBits = static_cast<std::int32_t>(readU32(in + 28));
    for (std::size_t i = 0; i < 4; ++i) h.literalStates[i] = readU16(in + 32 + 2 * i);
    h.lmdBits = static_cast<std::int32_t>(readU32(in + 40));
    h.lState = readU16(in + 44);
    h.mState = readU16(in + 46);
    h.dState = readU16(in + 48);
    const std::uint8_t* frequencies = in + 50;
    auto readTable = [&](auto& table) {
        for (auto& f : table) {
            f = readU16(frequencies);
            frequencies += 2;
        }
    };
    readTable(h.lFrequencies);
    readTable(h.mFrequencies);
    readTable(h.dFrequencies);
    readTable(h.literalFrequencies);
    checkHeader(h);
    return h;
}

BlockHeader readV2Header(ByteView bytes) {
    const std::uint8_t* in = bytes.data();
    const std::uint64_t f0 = readU64(in + 8), f1 = readU64(in + 16), f2 = readU64(in + 24);
    BlockHeader h;
    h.rawSize = readU32(in + 4);
    h.literalCount = field(f0, 0, 20);
    h.literalPayloadSize = field(f0, 20, 20);
    h.matchCount = field(f0, 40, 20);
    h.literalBits = static_cast<int>(field(f0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i) h.literalStates[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(field(f1, 10 * i, 10));
    h.lmdPayloadSize = field(f1, 40, 20);
    h.lmdBits = static_cast<int>(field(f1, 60, 3)) - 7;
    h.headerSize = field(f2, 0, 32);
    h.lState = static_cast<std::uint16_t>(field(f2, 32, 10));
    h.mState = static_cast<std::uint16_t>(field(f2, 42, 10));
    h.dState = static_cast<std::uint16_t>(field(f2, 52, 10));
    if (h.headerSize < kV2FixedHeaderSize || h.headerSize > kLargestV2HeaderSize || h.headerSize > bytes.size()) {
        throw BlockFault("header size out of range");
    }
    FrequencyReader reader(bytes.subspan(kV2FixedHeaderSize, h.headerSize - kV2FixedHeaderSize));
    for (auto& f : h.lFrequencies) f = reader.next();
    for (auto& f : h.mFrequencies) f = reader.next();
    for (auto& f : h.dFrequencies) f = reader.next();
    for (auto& f : h.literalFrequencies) f = reader.next();
    checkHeader(h);
    return h;
}

void decode(const BlockHeader& header, ByteView payload, Bytes& window, Bytes& literals) {
    if (payload.size() != std::size_t{header.literalPayloadSize} + header.lmdPayloadSize) {
        throw BlockFault("the payload size does not match the header");
    }
    const auto literalCoder = literalTable(header);
    const bool matches = header.matchCount > 0;
    const auto lCoder = valueTable<kLStates>(header.lFrequencies, kLExtraBits, matches);
    const auto mCoder = valueTable<kMStates>(header.mFrequencies, kMExtraBits, matches);
    const auto dCoder = valueTable<kDStates>(header.dFrequencies, kDExtraBits, matches);

    // Literals come in groups of four, one coder state each. The buffer has
    // room for the copies below to read whole pieces past the last literal.
    const std::size_t literalsDecoded = (std::size_t{header.literalCount} + 3) & ~std::size_t{3};
    literals.resize(literalsDecoded + kPiece);
    BackwardBitReader literalBits(payload.first(header.literalPayloadSize), header.literalBits);
    std::array<std::uint32_t, 4> states{};
    for (std::size_t i = 0; i < 4; ++i) states[i] = header.literalStates[i];
    for (std::size_t i = 0; i < literalsDecoded; i += 4) {
        literalBits.refill();
        const LiteralEntry* entries[4];
        int needed = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            entries[j] = &literalCoder[states[j]];
            needed += entries[j]->bits;
        }
        if (needed > literalBits.available()) throw BlockFault("the bit stream runs out");
        for (std::size_t j = 0; j < 4; ++j) {
            literals[i + j] = entries[j]->symbol;
            states[j] = entries[j]->delta + literalBits.pull(entries[j]->bits);
        }
    }
    if (!literalBits.onlyPaddingLeft()) throw BlockFault("literal bits left unused");

    const std::size_t start = window.size();
    window.resize(start + header.rawSize);
    std::uint8_t* const out = window.data();
    const std::size_t end = window.size();
    std::size_t o = start;
    std::size_t literal = 0;
    std::size_t distance = 0;
    std::uint32_t l = header.lState, m = header.mState, d = header.dState;
    BackwardBitReader bits(payload.subspan(header.literalPayloadSize), header.lmdBits);
    for (std::uint32_t i = 0; i < header.matchCount; ++i) {
        // One refill holds a whole triple: at most 14 + 17 + 23 bits.
        bits.refill();
        const ValueEntry& lEntry = lCoder[l];
        const ValueEntry& mEntry = mCoder[m];
        const ValueEntry& dEntry = dCoder[d];
        if (lEntry.bits + mEntry.bits + dEntry.bits > bits.available()) throw BlockFault("the bit stream runs out");
        const std::size_t literalLength = decodeValue(lEntry, l, bits);
        const std::size_t matchLength = decodeValue(mEntry, m, bits);
        // A distance of 0 repeats the previous one.
        if (const std::size_t next = decodeValue(dEntry, d, bits)) distance = next;
        if (literalLength > header.literalCount - literal || literalLength > end - o) {
            throw BlockFault("literals run past their count or the declared size");
        }
        // Whole pieces where the output has room for the overshoot, exact
        // copies near the block's end.
        if (end - o >= literalLength + kPiece) {
            copyInPieces<kPiece>(out + o, literals.data() + literal, literalLength);
        } else {
            std::memcpy(out + o, literals.data() + literal, literalLength);
        }
        literal += literalLength;
        o += literalLength;
        if (matchLength == 0) continue;
        if (distance == 0 || distance > o) throw BlockFault("a match distance reaches before the output");
        if (matchLength > end - o) throw BlockFault("a match runs past the declared size");
        std::uint8_t* const to = out + o;
        const std::uint8_t* const from = to - distance;
        const bool room = end - o >= matchLength + kPiece;
        if (room && distance >= kPiece) {
            copyInPieces<kPiece>(to, from, matchLength);
        } else if (room && distance >= 8) {
            copyInPieces<8>(to, from, matchLength);
        } else {
            for (std::size_t k = 0; k < matchLength; ++k) to[k] = from[k];
        }
        o += matchLength;
    }
    if (!bits.onlyPaddingLeft()) throw BlockFault("match bits left unused");
    if (o != end) throw BlockFault("the block ends before its declared size");
}

} // namespace platform::compression::fse
