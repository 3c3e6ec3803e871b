#pragma once

// Posting the change notifications of devices and streams, shared by both.

#include "audio/AudioObject.hpp"
#include "audio/ListenerSlot.hpp"
#include "platform/audio/AudioObjectSystem.hpp"

#include <any>
#include <optional>
#include <string>

namespace WexAudio {

// The notification of a device's changed selector, or none.
std::optional<std::string> deviceNotificationName(platform::audio::FourCharCode selector);
// The notification of a stream's changed selector, or none.
std::optional<std::string> streamNotificationName(platform::audio::FourCharCode selector);

// Posts on the default centre with the object as sender and `object` as payload;
// volume and mute changes carry "channel" and "scope".
void postObjectChange(const std::string& name, const AudioObject& sender, std::any object,
                      const platform::audio::PropertyAddress& changed);

// Installs the one listener of a device or stream on every property of its
// object. The listener holds no object: `find` looks it up (in the pool) by
// ID; only the first changed address counts, and `nameOf` gives its notification.
template <class Find>
bool installObjectListener(ListenerSlot& slot, const AudioObject& object, Find find,
                           std::optional<std::string> (*nameOf)(platform::audio::FourCharCode)) {
    return slot.adopt([&] {
        return object.system().addListener(
            object.objectID(), {platform::audio::kWildcard, platform::audio::kWildcard, platform::audio::kWildcardElement},
            [find = std::move(find), nameOf](platform::audio::ObjectID id,
                                             const std::vector<platform::audio::PropertyAddress>& changed) {
                const auto found = find(id);
                if (!found || changed.empty()) return;
                if (const auto name = nameOf(changed.front().selector)) {
                    postObjectChange(*name, *found, found, changed.front());
                }
            });
    });
}

} // namespace WexAudio
