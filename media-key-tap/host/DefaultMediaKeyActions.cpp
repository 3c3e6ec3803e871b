/*
 * Turns one key press into a read, a change and a write of a level. Volume and mute look up the
 * default output device on each press, so a switch of devices is followed without any state here;
 * brightness walks the display list instead. The private steps answer the new level or nullopt,
 * and perform() hands that on unchanged. The object holds nothing but the two services, so no
 * press depends on the one before.
 */
#include "media-key-tap/host/DefaultMediaKeyActions.hpp"

#include "platform/audio/Selectors.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace KeyInterceptor {

namespace audio = platform::audio;

namespace {

const audio::PropertyAddress kOutputVolume{audio::selector::kVirtualMainVolume, audio::scope::kOutput};
const audio::PropertyAddress kOutputMute{audio::selector::kMute, audio::scope::kOutput};

std::optional<audio::ObjectID> defaultOutput(const audio::AudioObjectSystem& system) {
    return audio::readValue<audio::ObjectID>(system, audio::kSystemObject, {audio::selector::kDefaultOutput});
}

// Cuts off what a step overshoots: 0.97 + 0.0625 = 1.0325 becomes 1, and 0.03 - 0.0625 becomes 0.
float clampedLevel(float level) { return std::clamp(level, 0.0F, 1.0F); }

} // namespace

DefaultMediaKeyActions::DefaultMediaKeyActions(std::shared_ptr<audio::AudioObjectSystem> audio,
                                               std::shared_ptr<platform::display::DisplayServices> displays)
    : audio_(std::move(audio)), displays_(std::move(displays)) {}

std::optional<float> DefaultMediaKeyActions::perform(const Press& press) const {
    switch (press.keyType) {
    case MediaKeyType::soundUp: return stepVolume(kStep);
    case MediaKeyType::soundDown: return stepVolume(-kStep);
    case MediaKeyType::mute: return toggleMute();
    case MediaKeyType::brightnessUp: return stepBrightness(kStep);
    case MediaKeyType::brightnessDown: return stepBrightness(-kStep);
    }
    // Reached only when keyType holds none of the values above.
    return std::nullopt;
}

std::optional<float> DefaultMediaKeyActions::stepVolume(float delta) const {
    if (!audio_) return std::nullopt;
    const auto device = defaultOutput(*audio_);
    if (!device) return std::nullopt;
    const auto level = audio::readValue<float>(*audio_, *device, kOutputVolume);
    if (!level) return std::nullopt;
    // At 1 already, a further step up writes 1 again and still answers 1, so the level can be
    // shown at the limit too.
    const float next = clampedLevel(*level + delta);
    try {
        audio::setValue(*audio_, *device, kOutputVolume, next);
    } catch (const audio::AudioObjectError&) {
        return std::nullopt;
    }
    return next;
}

std::optional<float> DefaultMediaKeyActions::toggleMute() const {
    if (!audio_) return std::nullopt;
    const auto device = defaultOutput(*audio_);
    if (!device) return std::nullopt;
    const auto muted = audio::readValue<std::uint32_t>(*audio_, *device, kOutputMute);
    if (!muted) return std::nullopt;
    // Zero means audible; any other value counts as muted and is turned into 0.
    const bool nowMuted = *muted == 0;
    try {
        audio::setValue(*audio_, *device, kOutputMute, std::uint32_t(nowMuted ? 1 : 0));
    } catch (const audio::AudioObjectError&) {
        return std::nullopt;
    }
    // Muting leaves the volume property alone, so after unmuting the level to show is read back
    // from the device.
    if (nowMuted) return 0.0F;
    return audio::readValue<float>(*audio_, *device, kOutputVolume);
}

std::optional<float> DefaultMediaKeyActions::stepBrightness(float delta) const {
    if (!displays_) return std::nullopt;
    for (const auto display : displays_->displayList()) {
        const auto reading = displays_->readDisplay(display);
        if (!reading || !reading->canChangeBrightness) continue;
        const float next = clampedLevel(reading->brightness + delta);
        displays_->setDisplayBrightness(display, next);
        return next;
    }
    return std::nullopt;
}

} // namespace KeyInterceptor
