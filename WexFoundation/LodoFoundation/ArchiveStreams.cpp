#include "WexFoundation/LodoFoundation/ArchiveStreams.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "platform/crypto/Crypto.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace LodoFoundation::detail {

namespace crypto = platform::crypto;
namespace compression = platform::compression;

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'W', 'X', 'E', '1'};
constexpr std::uint8_t kProfile = 1;
constexpr std::size_t kSaltSize = 32;
constexpr std::size_t kHeaderSize = 12 + kSaltSize;
constexpr std::size_t kTagSize = 32;
constexpr std::string_view kInfoLabel = "WexloArchive";

void putU32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t getU32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

void requireKeyLength(const SymmetricKey& key) {
    const auto size = key.bytes().size();
    if (size != 16 && size != 24 && size != 32) {
        throw ArchiveError::encryptionKey(std::make_exception_ptr(
            TextError("The key must be 16, 24 or 32 bytes long; it has " + std::to_string(size) + ".")));
    }
}

// The three keys of one encrypted stream, wiped when done.
struct StreamKeys {
    crypto::Bytes material;
    ~StreamKeys() { crypto::wipe(material.data(), material.size()); }
    ByteView aesKey() const { return ByteView(material).first(32); }
    ByteView macKey() const { return ByteView(material).subspan(32, 32); }

    StreamKeys(const SymmetricKey& key, ByteView header) {
        crypto::Bytes info(kInfoLabel.begin(), kInfoLabel.end());
        info.insert(info.end(), header.begin(), header.end());
        material = crypto::hkdfSha256(key.bytes(), header.subspan(12, kSaltSize), info, 72);
    }

    std::array<std::uint8_t, 16> counterBlock(std::uint32_t index) const {
        std::array<std::uint8_t, 16> block{};
        std::memcpy(block.data(), material.data() + 64, 8);
        for (int i = 0; i < 4; ++i) block[8 + i] = static_cast<std::uint8_t>(index >> (24 - 8 * i));
        return block;
    }

    crypto::Bytes tag(std::uint64_t index, const std::uint8_t sizes[8], ByteView ciphertext) const {
        crypto::Hmac mac(crypto::DigestAlgorithm::sha256, macKey());
        std::uint8_t indexBytes[8];
        for (int i = 0; i < 8; ++i) indexBytes[i] = static_cast<std::uint8_t>(index >> (8 * i));
        mac.update(ByteView(indexBytes, 8));
        mac.update(ByteView(sizes, 8));
        mac.update(ciphertext);
        return mac.finish();
    }
};

class CompressingWriter final : public StreamWriter {
public:
    CompressingWriter(Algorithm algorithm, Sink sink) : encoder_(algorithm, std::move(sink), kArchiveBlockSize) {}
    void write(ByteView data) override { encoder_.write(data); }
    void finish() override { encoder_.finish(); }

private:
    compression::StreamEncoder encoder_;
};

class EncryptingWriter final : public StreamWriter {
public:
    EncryptingWriter(Algorithm algorithm, const SymmetricKey& key, Sink sink) : algorithm_(algorithm), sink_(std::move(sink)) {
        std::array<std::uint8_t, kHeaderSize> header{};
        std::memcpy(header.data(), kMagic.data(), kMagic.size());
        header[4] = kProfile;
        header[5] = static_cast<std::uint8_t>(algorithm);
        putU32(header.data() + 8, static_cast<std::uint32_t>(kArchiveBlockSize));
        const auto salt = crypto::randomBytes(kSaltSize);
        std::memcpy(header.data() + 12, salt.data(), kSaltSize);
        keys_ = std::make_unique<StreamKeys>(key, header);
        sink_(header);
        pending_.reserve(kArchiveBlockSize);
    }

    ~EncryptingWriter() override { crypto::wipe(pending_.data(), pending_.size()); }

    void write(ByteView data) override {
        while (!data.empty()) {
            const std::size_t take = std::min(data.size(), kArchiveBlockSize - pending_.size());
            pending_.insert(pending_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
            data = data.subspan(take);
            if (pending_.size() == kArchiveBlockSize) flush();
        }
    }

    void finish() override {
        if (!pending_.empty()) flush();
        writeBlock(0, {});
    }

private:
    void flush() {
        crypto::Bytes body = compression::compressBlock(algorithm_, pending_);
        if (body.size() >= pending_.size()) body = pending_;
        writeBlock(pending_.size(), std::move(body));
        crypto::wipe(pending_.data(), pending_.size());
        pending_.clear();
    }

    void writeBlock(std::size_t plainSize, crypto::Bytes body) {
        if (index_ == UINT32_MAX) throw TextError("The archive is too large to encrypt.");
        crypto::AesCtr(keys_->aesKey(), keys_->counterBlock(index_)).apply(body, body.data());
        std::uint8_t sizes[8];
        putU32(sizes, static_cast<std::uint32_t>(plainSize));
        putU32(sizes + 4, static_cast<std::uint32_t>(body.size()));
        const auto tag = keys_->tag(index_++, sizes, body);
        sink_(ByteView(sizes, 8));
        sink_(body);
        sink_(tag);
    }

    Algorithm algorithm_;
    Sink sink_;
    std::unique_ptr<StreamKeys> keys_;
    crypto::Bytes pending_;
    std::uint32_t index_ = 0;
};

class DecompressingReader final : public StreamReader {
public:
    explicit DecompressingReader(Source source) : decoder_(std::move(source)) {}
    std::size_t read(std::span<std::uint8_t> buffer) override { return decoder_.read(buffer); }

private:
    compression::StreamDecoder decoder_;
};

class DecryptingReader final : public StreamReader, private compression::BlockReader {
public:
    DecryptingReader(Source source, ByteView header, Algorithm algorithm, const SymmetricKey& key)
        : source_(std::move(source)), algorithm_(algorithm), keys_(key, header) {}

    ~DecryptingReader() override { crypto::wipe(block_.data(), block_.size()); }

    std::size_t read(std::span<std::uint8_t> buffer) override { return BlockReader::read(buffer); }

private:
    [[noreturn]] static void damaged(const char* what) {
        throw TextError(std::string("The encrypted archive is damaged or the key is wrong (") + what + ").");
    }

    bool loadBlock() override {
        std::uint8_t sizes[8];
        if (compression::readFully(source_, std::span<std::uint8_t>(sizes, 8)) != 8) damaged("truncated");
        const std::size_t plainSize = getU32(sizes);
        const std::size_t storedSize = getU32(sizes + 4);
        if (plainSize > kArchiveBlockSize || storedSize > plainSize || (plainSize > 0 && storedSize == 0)) {
            damaged("block sizes");
        }
        crypto::Bytes body(storedSize);
        std::uint8_t tag[kTagSize];
        if (compression::readFully(source_, body) != storedSize ||
            compression::readFully(source_, std::span<std::uint8_t>(tag, kTagSize)) != kTagSize) {
            damaged("truncated");
        }
        if (!crypto::constantTimeEqual(keys_.tag(index_, sizes, body), ByteView(tag, kTagSize))) {
            damaged("authentication failed");
        }
        if (plainSize == 0) {
            std::uint8_t extra = 0;
            if (source_(std::span<std::uint8_t>(&extra, 1)) != 0) damaged("data after the end");
            return false;
        }
        crypto::AesCtr(keys_.aesKey(), keys_.counterBlock(index_)).apply(body, body.data());
        ++index_;
        crypto::wipe(block_.data(), block_.size());
        block_ = storedSize == plainSize ? std::move(body) : compression::decompressBlock(algorithm_, body, plainSize);
        offset_ = 0;
        return true;
    }

    Source source_;
    Algorithm algorithm_;
    StreamKeys keys_;
    std::uint32_t index_ = 0;
};

} // namespace

std::unique_ptr<StreamWriter> makeWriter(Algorithm algorithm, const std::optional<SymmetricKey>& key, Sink sink) {
    if (!key) {
        try {
            return std::make_unique<CompressingWriter>(algorithm, std::move(sink));
        } catch (const ArchiveError&) {
            throw;
        } catch (...) {
            throw ArchiveError(ArchiveError::Case::compressionStreamInit);
        }
    }
    requireKeyLength(*key);
    try {
        return std::make_unique<EncryptingWriter>(algorithm, *key, std::move(sink));
    } catch (const ArchiveError&) {
        throw;
    } catch (...) {
        throw ArchiveError(ArchiveError::Case::encryptionStreamInit);
    }
}

std::unique_ptr<StreamReader> makeReader(Source source, const std::optional<SymmetricKey>& key) {
    if (!key) {
        try {
            return std::make_unique<DecompressingReader>(std::move(source));
        } catch (...) {
            throw ArchiveError(ArchiveError::Case::compressionStreamInit);
        }
    }
    std::array<std::uint8_t, kHeaderSize> header{};
    const bool readable = compression::readFully(source, header) == kHeaderSize &&
                          std::equal(kMagic.begin(), kMagic.end(), header.begin()) && header[4] == kProfile &&
                          getU32(header.data() + 8) == kArchiveBlockSize;
    const auto algorithm = compression::algorithmFromRawValue(header[5]);
    if (!readable || !algorithm) throw ArchiveError(ArchiveError::Case::encryptionStreamInit);
    requireKeyLength(*key);
    try {
        return std::make_unique<DecryptingReader>(std::move(source), header, *algorithm, *key);
    } catch (...) {
        throw ArchiveError(ArchiveError::Case::encryptionStreamInit);
    }
}

} // namespace LodoFoundation::detail
