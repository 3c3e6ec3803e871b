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

// A sound that could not be registered; status() is the player's non-zero status code.
class SystemSoundError : public WexBase::Error {
public:
    SystemSoundError(const std::string& what, int status);
    int status() const { return status_; }

private:
    int status_;
};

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
