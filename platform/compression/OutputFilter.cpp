#include "platform/compression/OutputFilter.hpp"

#include "platform/compression/StreamCodec.hpp"

#include <algorithm>
#include <string>

namespace platform::compression {

OutputFilter::OutputFilter(FilterOperation operation, FilterAlgorithm algorithm, std::size_t bufferCapacity,
                           Writer writer)
    : algorithm_(algorithm), writer_(std::move(writer)) {
    if (bufferCapacity == 0) throw CompressionError("the filter's buffer capacity must be at least 1");
    codec_ = makeStreamCodec(operation, algorithm);
    buffer_.resize(bufferCapacity);
}

OutputFilter::~OutputFilter() = default;

void OutputFilter::write(ByteView data) {
    if (finished_) throw CompressionError("write to a finished " + std::string(name(algorithm_)) + " filter");
    const bool last = data.empty();
    // Stays set when anything below throws.
    finished_ = true;
    for (;;) {
        std::span<std::uint8_t> space(buffer_);
        const std::size_t offered = data.size();
        const bool done = codec_->process(data, space, last);
        const std::size_t produced = buffer_.size() - space.size();
        if (produced > 0) writer_(ByteView(buffer_.data(), produced));
        if (done) break;
        if (produced == 0 && data.size() == offered) {
            if (last || !data.empty()) {
                throw CompressionError("the " + std::string(name(algorithm_)) + " stream is cut short");
            }
            break;
        }
    }
    if (last) {
        writer_(std::nullopt);
    } else {
        finished_ = false;
    }
}

void writeInPages(ByteView data, std::size_t pageSize, const std::function<void(ByteView)>& write) {
    if (pageSize == 0) throw CompressionError("a page must be at least 1 byte long");
    for (;;) {
        const ByteView piece = data.first(std::min(pageSize, data.size()));
        write(piece);
        if (piece.empty()) return;
        data = data.subspan(piece.size());
    }
}

} // namespace platform::compression
