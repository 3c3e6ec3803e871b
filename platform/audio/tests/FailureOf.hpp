#pragma once

#include "platform/audio/AudioObjectError.hpp"

#include <optional>

namespace platform::audio::tests {

// The code of the AudioObjectError that the call throws; none when it returns.
template <class Call>
std::optional<AudioObjectError::Code> failureOf(Call call) {
    try {
        call();
    } catch (const AudioObjectError& error) {
        return error.code();
    }
    return std::nullopt;
}

} // namespace platform::audio::tests
