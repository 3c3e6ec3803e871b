#include "platform/audio/CodecNameSource.hpp"

namespace platform::audio {

namespace {

// Neither PulseAudio nor PipeWire name codecs by a format code.
class SystemCodecNameSource final : public CodecNameSource {
public:
    std::optional<std::string> formatName(FourCharCode) override { return std::nullopt; }
};

} // namespace

std::shared_ptr<CodecNameSource> CodecNameSource::makeSystem() { return std::make_shared<SystemCodecNameSource>(); }

} // namespace platform::audio
