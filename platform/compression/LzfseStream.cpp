#include "platform/compression/LzfseStream.hpp"

#include "platform/compression/FseBlock.hpp"
#include "platform/compression/Lzvn.hpp"

#include <algorithm>

namespace platform::compression {

namespace {

constexpr std::string_view kLzfseRaw = "bvx-";
constexpr std::string_view kLzvn = "bvxn";
constexpr std::string_view kFseV1 = "bvx1";
constexpr std::string_view kFseV2 = "bvx2";
constexpr std::string_view kLzfseEnd = "bvx$";
constexpr std::size_t kLzfseEncoderBlockSize = 64u << 10;
// An LZVN opcode of two bytes produces at most 271 bytes.
constexpr std::size_t kLzvnLargestExpansion = 136;

} // namespace

LzfseStreamDecoder::LzfseStreamDecoder() : BlockStreamDecoder("lzfse", fse::kMaximumDistance) {}

std::size_t LzfseStreamDecoder::blockLength(ByteView available) {
    if (available.size() < 4) return 4;
    auto checkLimit = [&](std::size_t size) {
        if (size > kMaximumBlockSize) fail(available, "declared size above the limit");
    };
    auto checkProducible = [&](std::size_t size, std::size_t largest) {
        checkLimit(size);
        if (size > largest) fail(available, "declared size beyond what the payload can hold");
    };
    if (hasMagic(available, kLzfseEnd)) return 4;
    if (hasMagic(available, kLzfseRaw)) {
        if (available.size() < 8) return 8;
        const std::size_t size = readU32(available.data() + 4);
        checkLimit(size);
        return 8 + size;
    }
    if (hasMagic(available, kLzvn)) {
        if (available.size() < 12) return 12;
        const std::size_t payload = readU32(available.data() + 8);
        checkLimit(payload);
        checkProducible(readU32(available.data() + 4), payload * kLzvnLargestExpansion);
        return 12 + payload;
    }
    const bool v1 = hasMagic(available, kFseV1);
    if (!v1 && !hasMagic(available, kFseV2)) fail(available, "unknown block magic");
    const std::size_t fixed = v1 ? fse::kV1HeaderSize : fse::kV2FixedHeaderSize;
    if (available.size() < fixed) return fixed;
    const fse::BlockSizes sizes = fse::readBlockSizes(available, v1);
    if (sizes.headerSize < fixed || sizes.headerSize > std::max(fixed, fse::kLargestV2HeaderSize)) {
        fail(available, "header size out of range");
    }
    checkLimit(sizes.literalPayloadSize);
    checkLimit(sizes.lmdPayloadSize);
    if (sizes.literalCount > fse::kMaximumLiterals || sizes.matchCount > fse::kMaximumMatches) {
        fail(available, "too many literals or matches");
    }
    checkProducible(sizes.rawSize, sizes.literalCount + sizes.matchCount * fse::kMaximumMatchLength);
    return sizes.headerSize + sizes.literalPayloadSize + sizes.lmdPayloadSize;
}

bool LzfseStreamDecoder::decodeBlock(ByteView block, Bytes& window) {
    try {
        if (hasMagic(block, kLzfseEnd)) return false;
        if (hasMagic(block, kLzfseRaw)) {
            window.insert(window.end(), block.begin() + 8, block.end());
        } else if (hasMagic(block, kLzvn)) {
            lzvn::decode(block.subspan(12), readU32(block.data() + 4), window);
        } else {
            const auto header = hasMagic(block, kFseV1) ? fse::readV1Header(block) : fse::readV2Header(block);
            fse::decode(header, block.subspan(header.headerSize), window, literals_);
        }
    } catch (const BlockFault& fault) {
        fail(block, fault.what());
    }
    return true;
}

LzfseStreamEncoder::LzfseStreamEncoder() : BlockStreamEncoder(kLzfseEncoderBlockSize) {}

void LzfseStreamEncoder::encodeBlock(ByteView plain, Bytes& out) {
    appendSmallerBlock(out, plain, lzvn::encode(plain), kLzvn, kLzfseRaw);
}

void LzfseStreamEncoder::encodeEnd(Bytes& out) { appendMagic(out, kLzfseEnd); }

} // namespace platform::compression
