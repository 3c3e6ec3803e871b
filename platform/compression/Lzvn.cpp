#include "platform/compression/Lzvn.hpp"

#include "platform/compression/BlockStream.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace platform::compression::lzvn {

namespace {

constexpr std::uint8_t kEndOfStream = 0x06;
constexpr std::size_t kEndPadding = 7;
// The longest match of the LLMMM forms for 0 to 3 literals.
constexpr std::size_t kLongestShortMatch[4] = {10, 8, 6, 4};
constexpr std::size_t kLongestMediumMatch = 34;
constexpr std::size_t kLongestRun = 271;
constexpr std::size_t kMinimumMatch = 4;
constexpr int kHashBits = 14;

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

std::size_t hashOf(std::uint32_t value) { return (value * 2654435761u) >> (32 - kHashBits); }

class Writer {
public:
    explicit Writer(Bytes& out) : out_(out) {}

    void literals(ByteView bytes) {
        while (!bytes.empty()) {
            const std::size_t count = std::min(bytes.size(), kLongestRun);
            if (count >= 16) {
                byte(0xe0);
                byte(static_cast<std::uint8_t>(count - 16));
            } else {
                byte(static_cast<std::uint8_t>(0xe0 | count));
            }
            out_.insert(out_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
            bytes = bytes.subspan(count);
        }
    }

    // Literals (any number) followed by a match of at least kMinimumMatch bytes.
    void match(ByteView literalBytes, std::size_t distance, std::size_t length) {
        // Up to three literals ride on the match opcode; more go first on their own.
        const std::size_t attached = literalBytes.size() <= 3 ? literalBytes.size() : 0;
        literals(literalBytes.first(literalBytes.size() - attached));
        const ByteView carried = literalBytes.last(attached);
        const auto ll = static_cast<std::uint8_t>(attached << 6);
        std::size_t taken = 0;
        if (distance == previous_ && attached > 0) {
            taken = std::min(length, kLongestShortMatch[attached]);
            byte(static_cast<std::uint8_t>(ll | (taken - 3) << 3 | 6));
        } else if (distance == previous_) {
            // Only the previous-distance runs below.
        } else if (distance <= 0x5ff) {
            taken = std::min(length, kLongestShortMatch[attached]);
            byte(static_cast<std::uint8_t>(ll | (taken - 3) << 3 | distance >> 8));
            byte(static_cast<std::uint8_t>(distance));
        } else if (distance < (1u << 14)) {
            taken = std::min(length, kLongestMediumMatch);
            const std::size_t word = distance << 2 | ((taken - 3) & 3);
            byte(static_cast<std::uint8_t>(0xa0 | attached << 3 | (taken - 3) >> 2));
            byte(static_cast<std::uint8_t>(word));
            byte(static_cast<std::uint8_t>(word >> 8));
        } else {
            taken = std::min(length, kLongestShortMatch[attached]);
            byte(static_cast<std::uint8_t>(ll | (taken - 3) << 3 | 7));
            byte(static_cast<std::uint8_t>(distance));
            byte(static_cast<std::uint8_t>(distance >> 8));
        }
        out_.insert(out_.end(), carried.begin(), carried.end());
        previous_ = distance;
        for (length -= taken; length > 0;) {
            const std::size_t count = std::min(length, kLongestRun);
            if (count >= 16) {
                byte(0xf0);
                byte(static_cast<std::uint8_t>(count - 16));
            } else {
                byte(static_cast<std::uint8_t>(0xf0 | count));
            }
            length -= count;
        }
    }

    void end() {
        byte(kEndOfStream);
        out_.insert(out_.end(), kEndPadding, 0);
    }

private:
    void byte(std::uint8_t value) { out_.push_back(value); }
    Bytes& out_;
    std::size_t previous_ = 0;
};

} // namespace

Bytes encode(ByteView plain) {
    Bytes out;
    out.reserve(plain.size() / 2 + 16);
    Writer writer(out);
    std::vector<std::uint32_t> table(std::size_t{1} << kHashBits, UINT32_MAX);
    const std::uint8_t* data = plain.data();
    std::size_t position = 0;
    std::size_t literalStart = 0;
    while (plain.size() >= kMinimumMatch && position <= plain.size() - kMinimumMatch) {
        const std::uint32_t here = load32(data + position);
        std::uint32_t& slot = table[hashOf(here)];
        const std::size_t candidate = slot;
        slot = static_cast<std::uint32_t>(position);
        if (candidate == UINT32_MAX || position - candidate > kMaximumDistance || load32(data + candidate) != here) {
            ++position;
            continue;
        }
        std::size_t length = kMinimumMatch;
        while (position + length < plain.size() && data[candidate + length] == data[position + length]) ++length;
        writer.match(plain.subspan(literalStart, position - literalStart), position - candidate, length);
        // Index a few positions inside the match so that later data finds them.
        for (std::size_t i = position + 1; i < position + length && i + kMinimumMatch <= plain.size(); i += 3) {
            table[hashOf(load32(data + i))] = static_cast<std::uint32_t>(i);
        }
        position += length;
        literalStart = position;
    }
    writer.literals(plain.subspan(literalStart));
    writer.end();
    return out;
}

void decode(ByteView payload, std::size_t size, Bytes& window) {
    const std::size_t start = window.size();
    window.resize(start + size);
    std::uint8_t* const out = window.data();
    const std::size_t end = start + size;
    std::size_t o = start;
    std::size_t p = 0;
    std::size_t distance = 0;

    auto need = [&](std::size_t count) {
        if (payload.size() - p < count) throw BlockFault("the payload ends inside an opcode");
    };
    auto copyLiterals = [&](std::size_t count) {
        // Most opcodes carry no literals; an empty block has no window to copy into.
        if (count == 0) return;
        need(count);
        if (end - o < count) throw BlockFault("literals run past the declared size");
        std::memcpy(out + o, payload.data() + p, count);
        p += count;
        o += count;
    };
    auto copyMatch = [&](std::size_t count) {
        if (distance == 0 || distance > o) throw BlockFault("a match distance reaches before the output");
        if (end - o < count) throw BlockFault("a match runs past the declared size");
        // Byte by byte: a match may overlap the bytes it writes.
        for (std::size_t i = 0; i < count; ++i, ++o) out[o] = out[o - distance];
    };

    for (;;) {
        need(1);
        const std::uint8_t op = payload[p];
        if (op == kEndOfStream) {
            need(1 + kEndPadding);
            if (o != end) throw BlockFault("the block ends before its declared size");
            return;
        }
        if (op == 0x0e || op == 0x16) {
            p += 1;
        } else if ((op & 0xf0) == 0xe0 || (op & 0xf0) == 0xf0) {
            std::size_t count = op & 0x0f;
            if (count == 0) {
                need(2);
                count = 16 + payload[p + 1];
                p += 2;
            } else {
                p += 1;
            }
            if ((op & 0xf0) == 0xe0) {
                copyLiterals(count);
            } else {
                copyMatch(count);
            }
        } else if ((op & 0xe0) == 0xa0) {
            need(3);
            const std::size_t word = payload[p + 1] | static_cast<std::size_t>(payload[p + 2]) << 8;
            p += 3;
            copyLiterals((op >> 3) & 3);
            distance = word >> 2;
            copyMatch((((op & 7) << 2) | (word & 3)) + 3);
        } else if ((op & 0xf0) == 0x70 || (op & 0xf0) == 0xd0 || (op < 0x40 && (op & 7) == 6)) {
            throw BlockFault("undefined opcode");
        } else {
            const std::size_t literalCount = op >> 6;
            const std::size_t matchLength = ((op >> 3) & 7) + 3;
            switch (op & 7) {
            case 6: p += 1; break;
            case 7:
                need(3);
                distance = payload[p + 1] | static_cast<std::size_t>(payload[p + 2]) << 8;
                p += 3;
                break;
            default:
                need(2);
                distance = static_cast<std::size_t>(op & 7) << 8 | payload[p + 1];
                p += 2;
                break;
            }
            copyLiterals(literalCount);
            copyMatch(matchLength);
        }
    }
}

} // namespace platform::compression::lzvn
