#pragma once

// One direction of one filter algorithm as a resumable transform: the engine
// under OutputFilter and InputFilter. Internal to platform/compression.

#include "platform/compression/Compression.hpp"
#include "platform/compression/FilterAlgorithm.hpp"

#include <memory>
#include <span>

namespace platform::compression {

class StreamCodec {
public:
    virtual ~StreamCodec() = default;

    // Takes input and fills output as far as each allows, advancing both
    // past what was used. `last` says that no input follows what is given.
    // Returns true once the stream has ended and all of its output is out.
    // Throws CompressionError on damaged or truncated input, and on input
    // after the end of a stream being decoded.
    virtual bool process(ByteView& input, std::span<std::uint8_t>& output, bool last) = 0;
};

std::unique_ptr<StreamCodec> makeStreamCodec(FilterOperation operation, FilterAlgorithm algorithm);

} // namespace platform::compression
