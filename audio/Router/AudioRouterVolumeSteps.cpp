// The user's volume keys on the default output: one step on a fixed grid,
// kept stable against the device's own rounding, and a volume-based mute
// where the device has no mute control.
#include "audio/CoreAudioHub.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "audio/Router/AudioRouterSupport.hpp"
#include "platform/audio/Selectors.hpp"
#include <fmt/format.h>
#include <cmath>

namespace WexAudio {

using namespace routerdetail;
namespace selector = platform::audio::selector;
using Result = UserInitiatedOutputVolumeChangeResult;

namespace {

// In steps: a volume this close to the next grid point counts as already being on it.
constexpr float kSnappingBias = 0.25F;
// In volume units, not steps: how far the device's reading may stray from the value last set.
constexpr float kLastVolumeTolerance = 0.01F;
constexpr float kRestoreVolume = 0.5F;

const PropertyAddress kVolumeAddress{selector::kVirtualMainVolume, platform::audio::scope::kOutput, 0};
const PropertyAddress kMuteAddress{selector::kMute, platform::audio::scope::kOutput, 0};

bool hasControl(const AudioDevice& device, const PropertyAddress& at) {
    return device.system().hasProperty(device.id(), at);
}

// The mute's value when the device offers a settable mute and it reads.
std::optional<std::uint32_t> muteControl(const AudioDevice& device) {
    // Nullopt from any of these checks, or from a failed read, sends the mute toggle to the
    // volume-based mute.
    const auto info = device.volumeControlInfo(0, Scope::output);
    if (!info || !info->canMute || !hasControl(device, kMuteAddress)) return std::nullopt;
    return device.readProperty(kMuteAddress, std::uint32_t{0});
}

} // namespace

// Finds the grid point the volume is on, then moves one step from it. With a step of 0.0625, going
// up from 0.49 gives q = 7.84, plus the bias 8.09, so k = 8 and the target is 0.5625. Without the
// bias k would be 7 and the target 0.5, a barely audible move. Going down from 0.51 mirrors this:
// 8.16 becomes 7.91, k = 8 and the target is 0.4375.
float AudioRouter::snappedVolume(float volume, float step, float direction) {
    // Written as a negation so that a NaN step is caught along with zero and negative ones. The
    // unchanged volume tells the caller that nothing moves.
    if (!(step > 0)) return volume;
    const float q = volume / step;
    const float k = direction > 0 ? std::floor(q + kSnappingBias) : std::ceil(q - kSnappingBias);
    const float target = (k + direction) * step;
    if (target <= 0) return 0.0F;
    if (target > 1) return 1.0F;
    return target;
}

float AudioRouter::userInitiatedBaseVolume(std::uint32_t deviceID, float current) const {
    // Trusts the last volume the user set while the device reads close to it.
    const auto last = lastUserInitiatedVolume(deviceID);
    // If 0.5625 was set and the device reads 0.56, the base is 0.5625 and rounding doesn't build
    // up over many steps. A reading of 0.6 is too far off, so the volume was changed elsewhere and
    // the reading wins.
    return last && std::fabs(*last - current) <= kLastVolumeTolerance ? *last : current;
}

// A muted device reports 0, and a mute that can't be read counts as not muted. Otherwise this is
// the same base the next volume step starts from, so the level agrees with the steps.
std::optional<float> AudioRouter::userInitiatedOutputLevel() const {
    const auto device = ca_->defaultOutputDevice();
    if (!device) return std::nullopt;
    if (device->isMuted(0, Scope::output).value_or(false)) return 0.0F;
    const auto current = device->virtualMainVolume(Scope::output);
    if (!current) return std::nullopt;
    return userInitiatedBaseVolume(device->id(), *current);
}

UserInitiatedOutputVolumeChangeResult AudioRouter::applyUserInitiatedOutputVolumeChange(
    const UserInitiatedOutputVolumeChange& change) {
    using Change = UserInitiatedOutputVolumeChange;
    const auto device = ca_->defaultOutputDevice();
    if (!device) {
        logger_.error("Can't apply user-initiated volume change: no default output device");
        return Result::unavailable;
    }
    const auto name = displayName(*device);
    const auto id = device->id();

    const auto baseVolume = [&](float current) { return userInitiatedBaseVolume(id, current); };
    const auto writeVolume = [&](float target) {
        if (!hasControl(*device, kVolumeAddress) || !device->writeProperty(kVolumeAddress, target)) return false;
        // Remembered only after a successful write, so that a failed one doesn't become the base
        // of the next step.
        setLastUserInitiatedVolume(id, target);
        return true;
    };
    const auto currentVolume = [&]() -> std::optional<float> {
        const auto current = device->virtualMainVolume(Scope::output);
        if (!current) {
            logger_.error(fmt::format("Can't apply user-initiated volume change: {} doesn't support setting the main volume",
                                      name));
        }
        return current;
    };

    if (const auto* up = std::get_if<Change::Increase>(&change.value)) {
        const auto current = currentVolume();
        if (!current) return Result::unavailable;
        // Raising the volume also unmutes. On a muted device at full volume the volume can't move,
        // yet lifting the mute is a change and is reported as applied.
        auto unchanged = Result::alreadyAtLimit;
        if (const auto muted = muteControl(*device); muted && *muted != 0 && device->writeProperty(kMuteAddress, false)) {
            unchanged = Result::applied;
        }
        const float base = baseVolume(*current);
        const float target = snappedVolume(base, up->step, 1);
        logger_.debug(fmt::format("User-initiated volume increase on {}: {:f} (base {:f}) -> {:f}", name, *current, base,
                                  target));
        // Exact comparison works because the clamp returns exactly 1: from 1.0 with a step of
        // 0.0625 the raw target 1.0625 becomes 1.0, equal to the base.
        if (target == base) return unchanged;
        return writeVolume(target) ? Result::applied : Result::unavailable;
    }

    // Unlike an increase, this leaves the mute as it is.
    if (const auto* down = std::get_if<Change::Decrease>(&change.value)) {
        const auto current = currentVolume();
        if (!current) return Result::unavailable;
        const float base = baseVolume(*current);
        const float target = snappedVolume(base, down->step, -1);
        logger_.debug(fmt::format("User-initiated volume decrease on {}: {:f} (base {:f}) -> {:f}", name, *current, base,
                                  target));
        if (target == base) return Result::alreadyAtLimit;
        return writeVolume(target) ? Result::applied : Result::unavailable;
    }

    if (const auto muted = muteControl(*device)) {
        logger_.debug(fmt::format("User-initiated mute toggle on {}: {} -> {}", name, *muted != 0, *muted == 0));
        // A control that has gone since it was read ends the toggle here; it doesn't fall through
        // to the volume-based mute.
        if (!hasControl(*device, kMuteAddress)) return Result::unavailable;
        return device->writeProperty(kMuteAddress, *muted == 0) ? Result::applied : Result::unavailable;
    }
    const auto current = device->virtualMainVolume(Scope::output);
    if (!current) {
        logger_.error(fmt::format("Can't apply user-initiated mute toggle: {} supports neither mute nor main volume", name));
        return Result::unavailable;
    }
    float target = 0.0F;
    // Toggling at 0.3 records 0.3 for this device and writes 0; the next toggle reads 0 and writes
    // 0.3 back. At 0 with nothing recorded, the volume goes to kRestoreVolume.
    if (*current > 0) {
        volumes_.withLock([&](Volumes& volumes) { volumes.deviceVolumeBeforeMuting[id] = *current; });
    } else {
        target = deviceVolumeBeforeMuting(id).value_or(kRestoreVolume);
    }
    return writeVolume(target) ? Result::applied : Result::unavailable;
}

} // namespace WexAudio
