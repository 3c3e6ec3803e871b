#include "platform/audio/SystemSoundPlayer.hpp"

namespace platform::audio {

SystemSoundError::SystemSoundError(const std::string& what, int status) : WexBase::Error(what), status_(status) {}

} // namespace platform::audio
