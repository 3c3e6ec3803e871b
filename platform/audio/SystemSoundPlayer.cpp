#include "platform/audio/SystemSoundPlayer.hpp"

#include "platform/audio/CanberraSystemSoundPlayer.hpp"

namespace platform::audio {

SystemSoundError::SystemSoundError(const std::string& what, int status) : WexBase::Error(what), status_(status) {}

WexBase::SharedInstance<SystemSoundPlayer>& SystemSoundPlayer::sharedInstance() {
    // Leaked on purpose: sounds may be played while statics are destroyed.
    static auto* instance = new WexBase::SharedInstance<SystemSoundPlayer>(
        [] { return std::make_shared<CanberraSystemSoundPlayer>(); });
    return *instance;
}

std::shared_ptr<SystemSoundPlayer> SystemSoundPlayer::shared() { return sharedInstance().get(); }

} // namespace platform::audio
