#pragma once

// The system's names of audio codecs, by four-character format code, where
// the platform's audio format services have one. Linux has no such service:
// the system source knows no codec, so callers fall back to their own table.
// Tests pass a source that knows some names and counts the questions.

#include "platform/audio/PropertyAddress.hpp"

#include <memory>
#include <optional>
#include <string>

namespace platform::audio {

class CodecNameSource {
public:
    virtual ~CodecNameSource() = default;
    // The codec's name, or nothing when the system has none.
    virtual std::optional<std::string> formatName(FourCharCode codec) = 0;

    // A new system source (on Linux: knows no codec).
    static std::shared_ptr<CodecNameSource> makeSystem();
};

} // namespace platform::audio
