/*
 * Reads 32-bit device properties, checking that the property exists before reading it.
 */
#include "audio/Routes/DeviceProperties.hpp"

#include "audio/AudioDevice.hpp"

namespace WexAudio {

std::optional<std::uint32_t> readDeviceValue(const AudioDevice& device, platform::audio::FourCharCode selector) {
    const auto at = address(selector);
    if (!device.system().hasProperty(device.id(), at)) return std::nullopt;
    return device.readProperty(at, std::uint32_t{0});
}

bool readDeviceFlag(const AudioDevice& device, platform::audio::FourCharCode selector) {
    const auto value = readDeviceValue(device, selector);
    // Absent, unreadable and 0 all give false; use readDeviceValue to tell them apart.
    return value && *value != 0;
}

} // namespace WexAudio
