/*
 * Turns a device class into display text, taking every name but "Unknown" from the case table.
 */
#include "now-playing/model/NowPlayingDeviceClass.hpp"

namespace WexNowPlaying {

std::string_view description(NowPlayingDeviceClass deviceClass) {
    return deviceClass == NowPlayingDeviceClass::unknown ? "Unknown" : WexFoundation::caseName(deviceClass);
}

} // namespace WexNowPlaying
