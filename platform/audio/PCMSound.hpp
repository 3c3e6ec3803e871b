#pragma once

// A short sound as 16-bit signed little-endian PCM, channels interleaved,
// read from a RIFF/WAVE file. A file that is missing, unreadable, larger
// than 16 MiB, not 16-bit integer PCM or cut short counts as no sound.
//
//   if (auto sound = PCMSound::fromWaveFile(path)) player->play(*sound);

#include "WexBase/Data.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform::audio {

struct PCMSound {
    std::uint32_t sampleRate = 0;
    std::uint8_t channels = 0;
    // Whole frames only: a trailing partial frame of the file is dropped.
    WexBase::Data samples;

    static std::optional<PCMSound> fromWaveFile(const std::filesystem::path& file);
    static std::optional<PCMSound> fromWaveData(const WexBase::Data& bytes);

    friend bool operator==(const PCMSound&, const PCMSound&) = default;
};

} // namespace platform::audio
