#pragma once
// Settings for one kind of content: the mode goes to the multichannel or the
// stereo member; the other stays unset.
#include "WexFoundation/Device/SpatialAudioSettings.hpp"

namespace WexAudio {

inline WexFoundation::SpatialAudioSettings makeSpatialAudioSettings(WexFoundation::SpatialAudioMode mode, bool multichannel) {
    WexFoundation::SpatialAudioSettings settings;
    (multichannel ? settings.multichannel : settings.stereo) = mode;
    return settings;
}

} // namespace WexAudio
