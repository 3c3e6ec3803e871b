#pragma once

// The notifications of the audio object layer; the names of the device,
// stream and hub notifications are CoreAudioHub's constants
// (CoreAudioHub::deviceVolumeDidChange is "CoreAudioHub.deviceVolumeDidChange").
// Posted on the process's default notification centre: the device, stream or
// hardware monitor is the sender and travels in `object` as a
// std::shared_ptr (AudioDevice, AudioStream) or an AudioDeviceListChange.
// Volume and mute changes carry user info "channel" (the element) and
// "scope" (the Scope's integer).

#include <memory>
#include <string>
#include <vector>

namespace WexAudio {

class AudioDevice;


// Posted around volume and mute writes, with the device's ID (ObjectID) as `object`.
inline const std::string WexAudioWillChangeDeviceVolume = "WexAudioWillChangeDeviceVolume";
inline const std::string WexAudioDidChangeDeviceVolume = "WexAudioDidChangeDeviceVolume";

// The object of CoreAudioHub.deviceListChanged.
struct AudioDeviceListChange {
    std::vector<std::shared_ptr<AudioDevice>> addedDevices;
    std::vector<std::shared_ptr<AudioDevice>> removedDevices;
};

} // namespace WexAudio
