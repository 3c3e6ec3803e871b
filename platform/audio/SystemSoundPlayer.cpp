/*
 * Builds the error that carries a status code beside its message.
 */
#include "platform/audio/SystemSoundPlayer.hpp"

namespace platform::audio {

SystemSoundError::SystemSoundError(const std::string& what, Code code) : WexBase::Error(what), code_(code) {}

} // namespace platform::audio
