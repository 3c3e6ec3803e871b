#pragma once

// The sound server's own name ("pulseaudio", "PulseAudio (on PipeWire
// 1.0.2)"), asked once through libpulse; none when no server answers within
// the bound.

#include <chrono>
#include <optional>
#include <string>

namespace platform::audio {

std::optional<std::string> soundServerName(std::chrono::milliseconds bound = std::chrono::seconds(2));

} // namespace platform::audio
