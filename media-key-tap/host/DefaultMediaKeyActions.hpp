#pragma once

// What a media key does when no owner handles it, so that a key the agent
// swallows never goes dead: the volume keys step the default output
// device's volume by 1/16, mute toggles its mute, and the
// brightness keys step the first display that can change its brightness by
// 1/16. Levels stay within 0 and 1.
//
// GUARANTEES
// - Reads the current level afresh for each press; a device or display that
//   is missing or refuses the write is skipped (nothing is thrown).
// - perform() answers the level the press left, for a display of it: the
//   volume (0 while muted), or the brightness; none when nothing was changed.
// - Any thread; presses are handled one at a time in the caller's order.
//
//   DefaultMediaKeyActions actions(audioSystem, displayServices);
//   actions.perform({.keyType = MediaKeyType::soundUp});

#include "media-key-tap/KeyInterceptorController.hpp"
#include "platform/audio/AudioObjectSystem.hpp"
#include "platform/display/DisplayServices.hpp"

#include <memory>
#include <optional>

namespace KeyInterceptor {

class DefaultMediaKeyActions {
public:
    static constexpr float kStep = 1.0F / 16.0F;

    // Either may be null: its keys then do nothing.
    DefaultMediaKeyActions(std::shared_ptr<platform::audio::AudioObjectSystem> audio,
                           std::shared_ptr<platform::display::DisplayServices> displays);

    std::optional<float> perform(const Press& press) const;

private:
    std::optional<float> stepVolume(float delta) const;
    std::optional<float> toggleMute() const;
    std::optional<float> stepBrightness(float delta) const;

    std::shared_ptr<platform::audio::AudioObjectSystem> audio_;
    std::shared_ptr<platform::display::DisplayServices> displays_;
};

} // namespace KeyInterceptor
