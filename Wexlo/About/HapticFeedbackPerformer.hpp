#pragma once

// Plays a haptic pattern on the pointing device. Linux has no trackpad
// haptics: the application's performer (`none()`) does nothing; tests give a
// recording one and count its calls.

namespace Wexlo {

class HapticFeedbackPerformer {
public:
    enum class Pattern { generic = 0, alignment = 1, levelChange = 2 };
    enum class PerformanceTime { defaultTime = 0, now = 1, drawCompleted = 2 };

    virtual ~HapticFeedbackPerformer() = default;
    virtual void perform(Pattern pattern, PerformanceTime time) = 0;

    // The performer of this platform: no haptic hardware, no effect.
    static HapticFeedbackPerformer& none();
};

} // namespace Wexlo
