/*
 * Decodes and encodes streams made of self-contained length-delimited blocks, piece by piece or in
 * one go. Both process() methods run the same loop: they first hand out what earlier rounds
 * produced and take more input only once that is gone, so false means that either output space or
 * input ran out, and true that the stream has ended and everything was delivered. Input and output
 * are advanced in place, and bytes of an incomplete block are kept between calls. The format
 * itself enters through blockLength(), decodeBlock(), encodeBlock() and encodeEnd().
 */
#include "platform/compression/BlockStream.hpp"

#include "WexBase/Hex.hpp"

#include <algorithm>
#include <cstring>

namespace platform::compression {

namespace {

// Copies what is left of `from` after `offset` into `output`; true when all of it went.
bool drain(const Bytes& from, std::size_t& offset, std::span<std::uint8_t>& output) {
    const std::size_t count = std::min(output.size(), from.size() - offset);
    // Skipped for zero bytes, as an empty buffer or span may have a null pointer, which memcpy
    // does not accept.
    if (count > 0) std::memcpy(output.data(), from.data() + offset, count);
    offset += count;
    output = output.subspan(count);
    return offset == from.size();
}

// 'bvx2' for a printable magic, its bytes in hex otherwise.
std::string describeMagic(ByteView block) {
    if (block.size() < 4) return "block header";
    std::string text = "'";
    bool printable = true;
    for (std::size_t i = 0; i < 4; ++i) {
        printable = printable && block[i] >= 0x20 && block[i] < 0x7f;
        text += static_cast<char>(block[i]);
    }
    if (printable) return text + "' block";
    text = "block of magic 0x";
    for (std::size_t i = 0; i < 4; ++i) WexBase::appendHexByte(text, block[i]);
    return text;
}

} // namespace

// Least significant byte first, whatever the host's byte order or the pointer's alignment: 01 02
// 00 00 reads as 0x0201, or 513.
std::uint32_t readU32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

void writeU32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void appendU32(Bytes& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    writeU32(out.data() + out.size() - 4, value);
}

// Takes exactly four characters, so magic must have at least that many.
void appendMagic(Bytes& out, std::string_view magic) { out.insert(out.end(), magic.begin(), magic.begin() + 4); }

bool hasMagic(ByteView block, std::string_view magic) {
    return block.size() >= 4 && std::equal(magic.begin(), magic.begin() + 4, block.begin());
}

void appendSmallerBlock(Bytes& out, ByteView plain, ByteView payload, std::string_view compressedMagic,
                        std::string_view rawMagic) {
    // The compressed form has a 12-byte header, the raw form 8, so the payload must save more than
    // four bytes. For 100 plain bytes, a payload of 95 gives 107 against 108 and is used; 96 gives
    // a tie and the block is stored raw.
    if (payload.size() + 12 < plain.size() + 8) {
        appendMagic(out, compressedMagic);
        appendU32(out, static_cast<std::uint32_t>(plain.size()));
        appendU32(out, static_cast<std::uint32_t>(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
    } else {
        appendMagic(out, rawMagic);
        appendU32(out, static_cast<std::uint32_t>(plain.size()));
        out.insert(out.end(), plain.begin(), plain.end());
    }
}

BlockStreamDecoder::BlockStreamDecoder(std::string_view streamName, std::size_t historySize)
    : streamName_(streamName), historySize_(historySize) {}

void BlockStreamDecoder::fail(ByteView block, std::string_view what) const {
    throw CompressionError("corrupted " + streamName_ + " data in a " + describeMagic(block) + ": " + std::string(what));
}

bool BlockStreamDecoder::process(ByteView& input, std::span<std::uint8_t>& output, bool last) {
    for (;;) {
        if (!drain(window_, drained_, output)) return false;
        if (ended_) {
            if (!input.empty()) throw CompressionError("data after the end of the " + streamName_ + " stream");
            return true;
        }
        ByteView block;
        // blockLength() is asked with whatever bytes are there, possibly none. Decoding in place
        // is allowed only with nothing pending, or blocks would be taken out of order.
        if (pending_.empty() && input.size() >= blockLength(input)) {
            // The whole block is at hand: decode it where it is.
            block = input.first(blockLength(input));
            input = input.subspan(block.size());
        } else {
            std::size_t need = blockLength(pending_);
            while (pending_.size() < need && !input.empty()) {
                const std::size_t take = std::min(input.size(), need - pending_.size());
                pending_.insert(pending_.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(take));
                input = input.subspan(take);
                // Asked again after each addition, because the length may only become known once
                // more of the header has arrived.
                need = blockLength(pending_);
            }
            // The input is used up here, so a short block means waiting for the next call, or a
            // truncated stream if this was the last.
            if (pending_.size() < need) {
                if (!last) return false;
                if (pending_.empty()) throw CompressionError("truncated " + streamName_ + " stream: the end block is missing");
                fail(pending_, "the stream ends inside the block");
            }
            block = pending_;
        }
        // Keep only the history later blocks may refer to; trimming in
        // batches keeps the copying small.
        if (window_.size() > 2 * historySize_) {
            window_.erase(window_.begin(), window_.end() - static_cast<std::ptrdiff_t>(historySize_));
            drained_ = window_.size();
        }
        ended_ = !decodeBlock(block, window_);
        // Cleared only after decoding, since block may be a view of pending_.
        pending_.clear();
    }
}

Bytes BlockStreamDecoder::decodeWhole(ByteView input, std::size_t limit) {
    Bytes out;
    // Reserves only for a modest limit, so a very large one does not claim its memory up front.
    if (limit <= kMaximumBlockSize) out.reserve(limit);
    for (;;) {
        if (input.empty()) throw CompressionError("truncated " + streamName_ + " stream: the end block is missing");
        const std::size_t length = blockLength(input);
        if (length > input.size()) fail(input, "the stream ends inside the block");
        const ByteView block = input.first(length);
        input = input.subspan(length);
        if (!decodeBlock(block, out)) break;
        if (out.size() > limit) fail(block, "more output than expected");
    }
    if (!input.empty()) throw CompressionError("data after the end of the " + streamName_ + " stream");
    return out;
}

BlockStreamEncoder::BlockStreamEncoder(std::size_t blockSize) : blockSize_(blockSize) {}

bool BlockStreamEncoder::process(ByteView& input, std::span<std::uint8_t>& output, bool last) {
    for (;;) {
        if (!drain(encoded_, drained_, output)) return false;
        encoded_.clear();
        drained_ = 0;
        if (ended_) {
            if (!input.empty()) throw CompressionError("input after the end of the compressed stream");
            return true;
        }
        // Whole blocks skip the copy into block_, but only while it is empty, since buffered bytes
        // must go out first.
        if (block_.empty() && input.size() >= blockSize_) {
            encodeBlock(input.first(blockSize_), encoded_);
            input = input.subspan(blockSize_);
            continue;
        }
        const std::size_t take = std::min(input.size(), blockSize_ - block_.size());
        block_.insert(block_.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(take));
        input = input.subspan(take);
        // With a block size of 100 and 250 bytes of input, two blocks are encoded directly and 50
        // bytes wait here; on the last call they become a short block before the end marker. Input
        // that fills its blocks exactly gets the end marker alone, with no empty block.
        if (block_.size() < blockSize_) {
            if (!last) return false;
            if (!block_.empty()) encodeBlock(block_, encoded_);
            encodeEnd(encoded_);
            ended_ = true;
        } else {
            // A block filled on the last call does not end the stream yet; the next round finds no
            // input left and writes the end.
            encodeBlock(block_, encoded_);
        }
        block_.clear();
    }
}

} // namespace platform::compression
