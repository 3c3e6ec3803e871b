#pragma once
// A volume key pressed by the user: one step up or down (the step is the
// caller's, a volume scalar), or the mute toggled; and what became of it.
//
//   router->applyUserInitiatedOutputVolumeChange(UserInitiatedOutputVolumeChange::increase(0.0625F));
#include <string>
#include <variant>

namespace WexAudio {

struct UserInitiatedOutputVolumeChange {
    struct Increase {
        float step;
        friend bool operator==(const Increase&, const Increase&) = default;
    };
    struct Decrease {
        float step;
        friend bool operator==(const Decrease&, const Decrease&) = default;
    };
    struct ToggleMute {
        friend bool operator==(const ToggleMute&, const ToggleMute&) = default;
    };

    static UserInitiatedOutputVolumeChange increase(float step) { return {Increase{step}}; }
    static UserInitiatedOutputVolumeChange decrease(float step) { return {Decrease{step}}; }
    static UserInitiatedOutputVolumeChange toggleMute() { return {ToggleMute{}}; }

    // "increase(0.0625)", "decrease(0.1)", "toggleMute": the step in the
    // shortest text that reads back as the same float.
    std::string description() const;

    std::variant<Increase, Decrease, ToggleMute> value;
    friend bool operator==(const UserInitiatedOutputVolumeChange&, const UserInitiatedOutputVolumeChange&) = default;
};

// applied: the device changed; alreadyAtLimit: the volume would not move
// (a range end, or a step of zero); unavailable: no default output, no
// usable control, or a write failed.
enum class UserInitiatedOutputVolumeChangeResult { applied, alreadyAtLimit, unavailable };

} // namespace WexAudio
