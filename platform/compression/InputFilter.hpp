#pragma once

// Pulls bytes through one filter algorithm in one direction: the filter
// asks a callback for input as it needs it and hands out its output in
// pages of a requested length.
//
// Contract:
//  - The reader is asked for at most the buffer capacity of bytes and
//    returns the next input as a view that stays valid until it is called
//    again; an empty view ends the input. It is called only from readData().
//  - readData(n) returns the next 1 to n bytes of output (n unless the
//    output ends first), and std::nullopt once all output has been read.
//  - Damaged or cut input (when decompressing), or input after the end of a
//    stream, throws CompressionError; an exception of the reader passes
//    through.
//
//   InputFilter filter(FilterOperation::decompress, FilterAlgorithm::lzfse, 65536, readNext);
//   while (auto page = filter.readData(128)) append(out, *page);

#include "platform/compression/Compression.hpp"
#include "platform/compression/FilterAlgorithm.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace platform::compression {

class StreamCodec;

class InputFilter {
public:
    using Reader = std::function<ByteView(std::size_t maximumLength)>;

    // Throws CompressionError for a capacity of 0 or a codec that cannot be set up.
    InputFilter(FilterOperation operation, FilterAlgorithm algorithm, std::size_t bufferCapacity, Reader reader);
    ~InputFilter();
    InputFilter(const InputFilter&) = delete;
    InputFilter& operator=(const InputFilter&) = delete;

    // Throws CompressionError for a length of 0.
    std::optional<Bytes> readData(std::size_t length);

private:
    void requireInputEnded();

    FilterAlgorithm algorithm_;
    std::unique_ptr<StreamCodec> codec_;
    Reader reader_;
    std::size_t bufferCapacity_;
    ByteView input_;
    bool inputEnded_ = false;
    bool done_ = false;
};

} // namespace platform::compression
