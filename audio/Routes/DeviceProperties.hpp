#pragma once

// The private device properties the route model reads (global scope, main
// element), and the one way it reads them: present, readable, 32 bits.

#include "platform/audio/PropertyAddress.hpp"
#include "platform/audio/Selectors.hpp"

#include <cstdint>
#include <optional>

namespace WexAudio {

class AudioDevice;

namespace deviceproperty {
inline constexpr platform::audio::FourCharCode kListeningMode = platform::audio::fourCharCode("lstm");
inline constexpr platform::audio::FourCharCode kSpatialAudioAvailable = platform::audio::fourCharCode("spav");
inline constexpr platform::audio::FourCharCode kAdaptiveVolumeEnabled = platform::audio::fourCharCode("advl");
inline constexpr platform::audio::FourCharCode kIsHidden = platform::audio::selector::kIsHidden;
} // namespace deviceproperty

// The 32-bit value of the property; nothing when the device lacks it or the read fails.
std::optional<std::uint32_t> readDeviceValue(const AudioDevice& device, platform::audio::FourCharCode selector);
// True only when the property is there, readable and not 0.
bool readDeviceFlag(const AudioDevice& device, platform::audio::FourCharCode selector);

} // namespace WexAudio
