/*
 * Creates the log channel on the first call and never deletes it, so it stays usable during static
 * destruction.
 */
#include "audio/ObjectLayerLog.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexAudio {

const platform::log::Logger& objectLayerLog() {
    static const auto* log = new platform::log::Logger(
        WexFoundation::mainBundleIdentifier().value_or(WexBase::BuildIdentity::identifier("Wexlo")), "Default");
    return *log;
}

} // namespace WexAudio
