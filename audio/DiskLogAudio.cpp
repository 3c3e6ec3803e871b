/*
 * Builds the disk logger on the first call and never deletes it, so static destructors can still
 * log at exit.
 */
#include "audio/DiskLogAudio.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexAudio::DiskLog {

const WexFoundation::DiskLog& audio() {
    static const auto* log = new WexFoundation::DiskLog(
        WexBase::BuildIdentity::identifier("Wexlo.WexAudio"), "Audio", std::nullopt,
        [](std::string line) -> std::optional<std::string> { return line; }, 10, false);
    return *log;
}

} // namespace WexAudio::DiskLog
