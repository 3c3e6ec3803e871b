#include "platform/compression/InputFilter.hpp"

#include "platform/compression/StreamCodec.hpp"

#include <string>

namespace platform::compression {

InputFilter::InputFilter(FilterOperation operation, FilterAlgorithm algorithm, std::size_t bufferCapacity,
                         Reader reader)
    : algorithm_(algorithm), reader_(std::move(reader)), bufferCapacity_(bufferCapacity) {
    if (bufferCapacity == 0) throw CompressionError("the filter's buffer capacity must be at least 1");
    codec_ = makeStreamCodec(operation, algorithm);
}

InputFilter::~InputFilter() = default;

std::optional<Bytes> InputFilter::readData(std::size_t length) {
    if (length == 0) throw CompressionError("a page must be at least 1 byte long");
    Bytes page(length);
    std::span<std::uint8_t> space(page);
    while (!space.empty() && !done_) {
        if (input_.empty() && !inputEnded_) {
            input_ = reader_(bufferCapacity_);
            inputEnded_ = input_.empty();
        }
        const std::size_t offered = input_.size(), room = space.size();
        done_ = codec_->process(input_, space, inputEnded_);
        if (done_) {
            requireInputEnded();
        } else if (input_.size() == offered && space.size() == room && (inputEnded_ || !input_.empty())) {
            throw CompressionError("the " + std::string(name(algorithm_)) + " stream is cut short");
        }
    }
    page.resize(length - space.size());
    if (page.empty()) return std::nullopt;
    return page;
}

// A stream that has ended takes no more input, also from later reads.
void InputFilter::requireInputEnded() {
    while (!inputEnded_) {
        input_ = reader_(bufferCapacity_);
        inputEnded_ = input_.empty();
        if (!inputEnded_) {
            throw CompressionError("data after the end of the " + std::string(name(algorithm_)) + " stream");
        }
    }
}

} // namespace platform::compression
