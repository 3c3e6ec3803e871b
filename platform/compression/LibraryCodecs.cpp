#include "platform/compression/LibraryCodecs.hpp"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>

namespace platform::compression {

namespace {

// liblzma may use this much memory to decode one stream.
constexpr std::uint64_t kXzMemoryLimit = 256u << 20;

template <class Count>
Count clamp(std::size_t size) {
    return static_cast<Count>(std::min<std::size_t>(size, std::numeric_limits<Count>::max()));
}

[[noreturn]] void corrupt(std::string_view algorithm, std::string_view what) {
    throw CompressionError("corrupted " + std::string(algorithm) + " data: " + std::string(what));
}

class DeflateCodec final : public StreamCodec {
public:
    explicit DeflateCodec(FilterOperation operation) : compress_(operation == FilterOperation::compress) {
        const int status = compress_ ? deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY)
                                     : inflateInit2(&stream_, -15);
        if (status != Z_OK) throw CompressionError("zlib filter could not be created");
    }
    ~DeflateCodec() override { compress_ ? deflateEnd(&stream_) : inflateEnd(&stream_); }
    DeflateCodec(const DeflateCodec&) = delete;
    DeflateCodec& operator=(const DeflateCodec&) = delete;

    bool process(ByteView& input, std::span<std::uint8_t>& output, bool last) override {
        if (ended_) {
            if (!input.empty()) corrupt("zlib", "data after the end of the stream");
            return true;
        }
        for (;;) {
            stream_.next_in = const_cast<Bytef*>(input.data());
            stream_.avail_in = clamp<uInt>(input.size());
            stream_.next_out = output.data();
            stream_.avail_out = clamp<uInt>(output.size());
            const uInt offeredIn = stream_.avail_in, offeredOut = stream_.avail_out;
            const bool allInput = stream_.avail_in == input.size();
            const int status = compress_ ? deflate(&stream_, last && allInput ? Z_FINISH : Z_NO_FLUSH)
                                         : inflate(&stream_, Z_NO_FLUSH);
            const std::size_t used = offeredIn - stream_.avail_in, produced = offeredOut - stream_.avail_out;
            input = input.subspan(used);
            output = output.subspan(produced);
            if (status == Z_STREAM_END) {
                ended_ = true;
                if (!input.empty()) corrupt("zlib", "data after the end of the stream");
                return true;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) corrupt("zlib", stream_.msg ? stream_.msg : "invalid stream");
            if (output.empty()) return false;
            if (used == 0 && produced == 0) {
                if (input.empty() && last && !compress_) corrupt("zlib", "the stream is cut short");
                return false;
            }
        }
    }

private:
    z_stream stream_{};
    bool compress_;
    bool ended_ = false;
};

class XzCodec final : public StreamCodec {
public:
    explicit XzCodec(FilterOperation operation) : compress_(operation == FilterOperation::compress) {
        const lzma_ret status = compress_ ? lzma_easy_encoder(&stream_, 6, LZMA_CHECK_CRC64)
                                          : lzma_stream_decoder(&stream_, kXzMemoryLimit, 0);
        if (status != LZMA_OK) throw CompressionError("lzma filter could not be created");
    }
    ~XzCodec() override { lzma_end(&stream_); }
    XzCodec(const XzCodec&) = delete;
    XzCodec& operator=(const XzCodec&) = delete;

    bool process(ByteView& input, std::span<std::uint8_t>& output, bool last) override {
        if (ended_) {
            if (!input.empty()) corrupt("lzma", "data after the end of the stream");
            return true;
        }
        for (;;) {
            stream_.next_in = input.data();
            stream_.avail_in = input.size();
            stream_.next_out = output.data();
            stream_.avail_out = output.size();
            const lzma_ret status = lzma_code(&stream_, last ? LZMA_FINISH : LZMA_RUN);
            const std::size_t used = input.size() - stream_.avail_in, produced = output.size() - stream_.avail_out;
            input = input.subspan(used);
            output = output.subspan(produced);
            if (status == LZMA_STREAM_END) {
                ended_ = true;
                if (!input.empty()) corrupt("lzma", "data after the end of the stream");
                return true;
            }
            if (status == LZMA_MEMLIMIT_ERROR) corrupt("lzma", "the stream needs more memory than allowed");
            if (status != LZMA_OK && status != LZMA_BUF_ERROR) corrupt("lzma", "invalid stream");
            if (output.empty()) return false;
            if (used == 0 && produced == 0) {
                if (input.empty() && last && !compress_) corrupt("lzma", "the stream is cut short");
                return false;
            }
        }
    }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool compress_;
    bool ended_ = false;
};

} // namespace

std::unique_ptr<StreamCodec> makeDeflateCodec(FilterOperation operation) {
    return std::make_unique<DeflateCodec>(operation);
}

std::unique_ptr<StreamCodec> makeXzCodec(FilterOperation operation) { return std::make_unique<XzCodec>(operation); }

} // namespace platform::compression
