#pragma once

// Posting the change notifications of devices and streams, shared by both.

#include "platform/audio/AudioObjectSystem.hpp"

#include <any>
#include <optional>
#include <string>

namespace WexAudio {

class AudioObject;

// The notification of a device's changed selector, or none.
std::optional<std::string> deviceNotificationName(platform::audio::FourCharCode selector);
// The notification of a stream's changed selector, or none.
std::optional<std::string> streamNotificationName(platform::audio::FourCharCode selector);

// Posts on the default centre with the object as sender and `object` as payload;
// volume and mute changes carry "channel" and "scope".
void postObjectChange(const std::string& name, const AudioObject& sender, std::any object,
                      const platform::audio::PropertyAddress& changed);

} // namespace WexAudio
