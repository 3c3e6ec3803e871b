#pragma once

// Short alert sounds: a sound file is registered once and gets an identifier,
// which is then played as often as needed. Registered sounds are never
// released. Any thread may register and play; playing does not wait for the
// sound to end.
//
// On Linux the player is libcanberra's (CanberraSystemSoundPlayer), which a
// program's runtime builds and passes on; tests pass a recording player.
//
//   std::shared_ptr<SystemSoundPlayer> player = std::make_shared<CanberraSystemSoundPlayer>();
//   const SystemSoundID id = player->registerSound("/usr/share/wexlo/Sounds/Rise.ogg");
//   player->play(id);
//   player->play(platform::audio::kUserPreferredAlertSound);

#include "WexBase/Error.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace platform::audio {

using SystemSoundID = std::uint32_t;

// The user's preferred alert sound, playable without registration (the
// sound theme's "bell").
inline constexpr SystemSoundID kUserPreferredAlertSound = 4096;

// A sound that could not be registered, and why.
class SystemSoundError : public WexBase::Error {
public:
    // The raw values are the sound system's own status numbers, which the
    // logs show ("Failed to register system sound. Error code: -9").
    enum class Code : int {
        notSupported = -1,
        invalid = -2,
        state = -3,
        outOfMemory = -4,
        noDriver = -5,
        system = -6,
        // The file is no sound that can be played.
        corrupt = -7,
        tooBig = -8,
        // No readable sound file at the path.
        notFound = -9,
        destroyed = -10,
        canceled = -11,
        // No sound server or device to play on.
        notAvailable = -12,
        access = -13,
        io = -14,
        // Anything else the sound system reports.
        internal = -15,
        disabled = -16,
        forked = -17,
        disconnected = -18,
    };

    SystemSoundError(const std::string& what, Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

constexpr int rawValue(SystemSoundError::Code code) { return static_cast<int>(code); }

class SystemSoundPlayer {
public:
    virtual ~SystemSoundPlayer() = default;

    // Registers the sound file at `file` and returns its new identifier.
    // Throws SystemSoundError when the file cannot be registered.
    virtual SystemSoundID registerSound(const std::filesystem::path& file) = 0;

    // Starts playing a registered sound or kUserPreferredAlertSound. A sound
    // that cannot play (no sound server, unknown identifier) is logged, not thrown.
    virtual void play(SystemSoundID sound) = 0;
};

} // namespace platform::audio
