#pragma once

// The system-sound player on libcanberra. Registering a file uploads it to the
// sound server's sample cache under an event id of its own ("wexlo-sound-N");
// playing names that id and the file, so a server without a sample cache
// still plays it from the file. kUserPreferredAlertSound plays the sound
// theme's "bell". One canberra context per player, made on first use.

#include "platform/audio/SystemSoundPlayer.hpp"
#include "WexBase/ThreadAnnotations.hpp"
#include "WexBase/UnfairLock.hpp"

#include <map>
#include <string>

struct ca_context;

namespace platform::audio {

class CanberraSystemSoundPlayer final : public SystemSoundPlayer {
public:
    CanberraSystemSoundPlayer() = default;
    ~CanberraSystemSoundPlayer() override;
    CanberraSystemSoundPlayer(const CanberraSystemSoundPlayer&) = delete;
    CanberraSystemSoundPlayer& operator=(const CanberraSystemSoundPlayer&) = delete;

    // Throws SystemSoundError with libcanberra's status (CA_ERROR_NOTFOUND for
    // a missing or unreadable file).
    SystemSoundID registerSound(const std::filesystem::path& file) override;
    void play(SystemSoundID sound) override;

private:
    struct Registered {
        std::string eventID;
        std::string file;
    };

    // The context, made on first use; throws SystemSoundError when it cannot be.
    ca_context* context() WEX_REQUIRES(lock_);

    WexBase::UnfairLock lock_;
    ca_context* context_ WEX_GUARDED_BY(lock_) = nullptr;
    std::map<SystemSoundID, Registered> registered_ WEX_GUARDED_BY(lock_);
    SystemSoundID nextID_ WEX_GUARDED_BY(lock_) = kUserPreferredAlertSound + 1;
};

} // namespace platform::audio
