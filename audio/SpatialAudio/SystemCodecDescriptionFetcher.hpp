#pragma once

// The system's name of a codec, asked once per code and process: every
// answer, a missing name too, is kept for good, so a code the system does not
// know is never asked again. The question is asked outside the lock; two
// threads that miss together both ask, and the later answer is kept.

#include "audio/SpatialAudio/WCCodecType.hpp"

#include "platform/audio/CodecNameSource.hpp"

#include "WexBase/UnfairLock.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace WexAudio {

class SystemCodecDescriptionFetcher {
public:
    struct Options {
        std::shared_ptr<platform::audio::CodecNameSource> source;  // required
    };

    // Throws std::invalid_argument without a source.
    explicit SystemCodecDescriptionFetcher(Options options);

    std::optional<std::string> name(WCCodecType codec);

private:
    const std::shared_ptr<platform::audio::CodecNameSource> source_;
    WexBase::UnfairLock lock_;
    std::map<platform::audio::FourCharCode, std::optional<std::string>> cachedLookups_ WEX_GUARDED_BY(lock_);
};

} // namespace WexAudio
