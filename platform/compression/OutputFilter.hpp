#pragma once

// Pushes bytes through one filter algorithm in one direction and hands what
// comes out to a callback.
//
// Contract:
//  - write() takes the next piece of input; an empty piece ends the input:
//    the filter then writes out what remains and calls the callback once
//    with std::nullopt. Writing after that throws.
//  - The callback gets the output in order, in pieces of at most the buffer
//    capacity, on the caller's thread from inside write().
//  - Damaged input (when decompressing) throws CompressionError from
//    write(); an exception of the callback passes through. Either leaves the
//    filter finished.
//
//   Bytes out;
//   OutputFilter filter(FilterOperation::compress, FilterAlgorithm::lzfse, 128,
//                       [&](std::optional<ByteView> piece) { if (piece) append(out, *piece); });
//   filter.write(first);
//   filter.write({});

#include "platform/compression/Compression.hpp"
#include "platform/compression/FilterAlgorithm.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace platform::compression {

class StreamCodec;

class OutputFilter {
public:
    using Writer = std::function<void(std::optional<ByteView>)>;

    // Throws CompressionError for a capacity of 0 or a codec that cannot be set up.
    OutputFilter(FilterOperation operation, FilterAlgorithm algorithm, std::size_t bufferCapacity, Writer writer);
    ~OutputFilter();
    OutputFilter(const OutputFilter&) = delete;
    OutputFilter& operator=(const OutputFilter&) = delete;

    void write(ByteView data);

private:
    FilterAlgorithm algorithm_;
    std::unique_ptr<StreamCodec> codec_;
    Writer writer_;
    Bytes buffer_;
    bool finished_ = false;
};

// Hands data to `write` in consecutive pieces of pageSize bytes (the last
// one shorter), then the empty piece that ends the input: 300 bytes in
// pages of 128 go as 128, 128, 44 and 0. Throws CompressionError for a page
// size of 0.
void writeInPages(ByteView data, std::size_t pageSize, const std::function<void(ByteView)>& write);

} // namespace platform::compression
