#pragma once

// A codec of playing content as its four-character code ('qaac' ...), with
// the built-in names used where the system has none.

#include "platform/audio/PropertyAddress.hpp"

#include <optional>
#include <string>

namespace WexAudio {

struct WCCodecType {
    platform::audio::FourCharCode rawValue = 0;

    // "AAC", "Dolby Atmos", "Dovez Lossless" ...; nothing for codes outside the table.
    std::optional<std::string> displayName() const;
    // 'alac' or 'zlac'.
    bool isDovezLossless() const;
    // 'ec+3', 'pc+3', 'zc+3' or 'qc+3'.
    bool isDolbyAtmos() const;

    friend bool operator==(const WCCodecType&, const WCCodecType&) = default;
};

} // namespace WexAudio
